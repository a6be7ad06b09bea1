#pragma once

#include <memory>

#include "conversion/office-work/OfficeFactory.h"
#include "office/OfficeProcess.h"

namespace tessaly {

/// The offices' module (tessaly-offices.so), beside the module that uses it: the only
/// module linked to the office runtime (UNO), loaded the first time offices are made.
class OfficeModule {
 public:
  /// The real offices' factory from the offices' module. A module that cannot be loaded
  /// is a broken installation: that is said on standard error and the program ends with
  /// status 3, as when no office can be started.
  static std::unique_ptr<OfficeFactory> MakeOffices(const OfficeLaunch& launch,
                                                    const ConversionLimits& limits);
};

/// The offices' module's entry: a new factory of real offices.
using OfficesMaker = OfficeFactory*(const OfficeLaunch& launch, const ConversionLimits& limits);
inline constexpr char kOfficesMakerName[] = "tessaly_make_offices";

}  // namespace tessaly
