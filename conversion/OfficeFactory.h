#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "core/ConversionLimits.h"
#include "office/Office.h"
#include "office/OfficeProcess.h"

namespace tessaly {

/// Makes the offices of the office workers, one for each worker.
class OfficeFactory {
 public:
  virtual ~OfficeFactory() = default;

  /// A new office that has not started yet. Called on the worker's thread, where the
  /// office then lives and ends.
  virtual std::unique_ptr<Office> Make() = 0;
  /// How many offices can run at once now, for a limit on the workers.
  virtual int Available() const = 0;
  /// What is started, for a message: "the office PROGRAM with a private profile in FOLDER".
  virtual QString Description() const = 0;
};

/// Makes the factory of real offices started here, each office getting `limits`. The
/// program hands it to its front ends, so that the office runtime is loaded only when
/// offices are started, not for a command that sends its files to a running service.
using OfficeFactoryMaker = std::function<std::unique_ptr<OfficeFactory>(
    const OfficeLaunch& launch, const ConversionLimits& limits)>;

}  // namespace tessaly
