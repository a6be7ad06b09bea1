#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "core/ConversionLimits.h"
#include "office/Office.h"
#include "office/OfficeEnd.h"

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

/// How a front end gets its offices, handed in by the program's composition root (app/),
/// which alone knows how they are launched: a factory whose every office has `limits`,
/// `ended` (when set) told on the office's thread each time one ends.
using OfficeFactoryMaker = std::function<std::unique_ptr<OfficeFactory>(
    const ConversionLimits& limits, std::function<void(OfficeEnd)> ended)>;

}  // namespace tessaly
