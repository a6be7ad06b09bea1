#pragma once

#include "office/OfficeTypes.h"

namespace tessaly {

/// An object of the office was disposed under a call: the whole office, when the
/// connection is gone, or only that object (the frame of a document closed before, say).
/// Which of the two it was is decided once the call is over.
struct OfficeConnectionLost : OfficeError {
  OfficeConnectionLost(const QString& description, QString what, QString detail)
      : OfficeError(description, Cause::OfficeEnded),
        call(std::move(what)),
        message(std::move(detail)) {}
  QString call;
  QString message;
};

}  // namespace tessaly
