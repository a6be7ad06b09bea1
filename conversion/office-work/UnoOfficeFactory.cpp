/*
 * Makes every office from one launch description and one copy of the limits. An executable or
 * profile root left empty is filled in once, here, so every office and Available share one profile
 * folder.
 */
#include "conversion/office-work/UnoOfficeFactory.h"

#include "office/UnoOffice.h"

namespace tessaly {

UnoOfficeFactory::UnoOfficeFactory(OfficeLaunch launch, const ConversionLimits& limits)
    : m_launch(std::move(launch)), m_limits(limits) {
  if (m_launch.executable.isEmpty()) m_launch.executable = FindOfficeExecutable();
  if (m_launch.profileRoot.isEmpty()) m_launch.profileRoot = DefaultProfileRoot();
}

std::unique_ptr<Office> UnoOfficeFactory::Make() {
  // Each call makes a new UnoOffice that the caller owns, and gives it the limits before returning
  // it.
  auto office = std::make_unique<UnoOffice>(m_launch);
  office->SetLimits(m_limits);
  return office;
}

int UnoOfficeFactory::Available() const {
  return OfficeProcess::FreeProfiles(m_launch.profileRoot);
}

QString UnoOfficeFactory::Description() const {
  return QStringLiteral("the office %1 with a private profile in %2")
      .arg(m_launch.executable, m_launch.profileRoot);
}

}  // namespace tessaly
