#pragma once

#include "conversion/office-work/OfficeFactory.h"
#include "core/ConversionLimits.h"
#include "office/OfficeProcess.h"

namespace tessaly {

/// Real offices of our own over UNO, headless or not as `launch` says, each with a
/// profile of its own.
class UnoOfficeFactory : public OfficeFactory {
 public:
  /// Every office gets `limits`.
  UnoOfficeFactory(OfficeLaunch launch, const ConversionLimits& limits);

  std::unique_ptr<Office> Make() override;
  /// The profiles of the profile folder that no office uses now.
  int Available() const override;
  QString Description() const override;

 private:
  OfficeLaunch m_launch;
  ConversionLimits m_limits;
};

}  // namespace tessaly
