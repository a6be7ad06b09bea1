#include "conversion/ExportRecipe.h"

#include "conversion/OutputNaming.h"

namespace tessaly {

ExportedPages ExportRecipe::Convert(OfficeExport& office, const QString& source,
                                    const QString& output) const {
  // Read-only: a lock file left beside the source by another office would otherwise make
  // the load fail. Loaded without a frame: nothing is shown, and a frame costs as much
  // again as the load. A password opens a protected document and is ignored by others.
  std::vector<PropertyValue> properties = {{QStringLiteral("ReadOnly"), true}};
  if (!m_options.password.isEmpty())
    properties.push_back({QStringLiteral("Password"), m_options.password});
  const auto load = [&] { return office.LoadFrameless(FileUrlFromPath(source), properties); };
  try {
    if (m_plan) return ExportPages(office, load, source, output, m_options, *m_plan);
    OutputPlan alone;
    return ExportPages(office, load, source, output, m_options, alone);
  } catch (const PasswordRefused& refused) {
    if (refused.PasswordGiven()) {
      throw OfficeError(QStringLiteral("The password given does not open %1.").arg(source));
    }
    throw OfficeError(m_options.passwordSource.isEmpty()
                          ? QStringLiteral("%1 is protected by a password.").arg(source)
                          : QStringLiteral("%1 is protected by a password; give it with %2.")
                                .arg(source, m_options.passwordSource));
  }
}

}  // namespace tessaly
