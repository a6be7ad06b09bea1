#pragma once

#include <QCursor>
#include <QString>

namespace tessaly {

/// Pointer images read from files beside the program.
class PointerImage {
 public:
  /// The pointer in a cursor file (.cur, with the hot spot it names) or any image file
  /// Qt reads (hot spot in the middle). Throws StepFailure when the file cannot be read.
  static QCursor Load(const QString& path);
};

}  // namespace tessaly
