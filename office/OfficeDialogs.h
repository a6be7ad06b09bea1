#pragma once

#include <QStringList>

namespace tessaly {

/// The dialogs a visible office shows on the X display: its prompts and error boxes. An
/// office waiting for the user at one of them is busy, not stuck.
class OfficeDialogs {
 public:
  /// Titles of the mapped top-level dialog windows of process `pid` on `display` (the
  /// DISPLAY of this program when empty). Empty when there are none or the display
  /// cannot be reached.
  static QStringList OpenDialogs(qint64 pid, const QString& display = QString());
};

}  // namespace tessaly
