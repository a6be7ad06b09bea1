#pragma once

#include "core/FolderPicker.h"

class QWidget;

namespace tessaly {

/// The folder picker as the desktop's folder dialog, modal to the main window.
class QtFolderPicker : public FolderPicker {
 public:
  explicit QtFolderPicker(QWidget* parent = nullptr) : m_parent(parent) {}
  void SetParent(QWidget* parent) { m_parent = parent; }

  QString BrowseForFolder(const QString& title, const QString& initialFolder) override;

 private:
  QWidget* m_parent;
};

}  // namespace tessaly
