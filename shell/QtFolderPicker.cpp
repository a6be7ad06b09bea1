#include "shell/QtFolderPicker.h"

#include <QFileDialog>

#include "platform/FileSystem.h"

namespace tessaly {

QString QtFolderPicker::BrowseForFolder(const QString& title, const QString& initialFolder) {
  // A folder that is gone leaves the dialog at its own default place.
  const QString start = FileSystem::IsFolder(initialFolder) ? initialFolder : QString();
  return QFileDialog::getExistingDirectory(m_parent, title, start, QFileDialog::ShowDirsOnly);
}

}  // namespace tessaly
