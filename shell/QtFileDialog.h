#pragma once

#include "core/FileDialog.h"

class QWidget;

namespace tessaly {

/// The file dialog as the desktop's file-open dialog, modal to the main window.
class QtFileDialog : public FileDialog {
 public:
  explicit QtFileDialog(QWidget* parent = nullptr) : m_parent(parent) {}
  void SetParent(QWidget* parent) { m_parent = parent; }

  QStringList GetOpenFileNames(const QString& title, const QString& filter) override;

  /// `filter` in the dialog's own form: each entry "description (patterns)" with the
  /// patterns separated by spaces, letter case ignored as the original dialog does, and
  /// "*.*" as "*" (every name, with or without a dot); entries joined by ";;".
  static QString QtNameFilters(const QString& filter);

 private:
  QWidget* m_parent;
};

}  // namespace tessaly
