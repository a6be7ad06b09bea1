#pragma once

#include <QString>
#include <QStringList>

namespace tessaly {

/// The platform's file-open dialog: modal to the main window, several files may be chosen.
class FileDialog {
 public:
  virtual ~FileDialog() = default;

  /// Shows the dialog with `title` and the filter entries of `filter`: descriptions and
  /// their patterns alternating, all separated by "|", the patterns of one entry by ";"
  /// ("Text (*.txt)|*.txt|All Files (*.*)|*.*"); the first entry is in effect at first.
  /// Answers the full paths of the chosen files in the dialog's order, or an empty list
  /// when the user cancelled.
  virtual QStringList GetOpenFileNames(const QString& title, const QString& filter) = 0;
};

}  // namespace tessaly
