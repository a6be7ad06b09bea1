#pragma once

#include <QString>

namespace tessaly {

/// Asks the user for one folder: modal, with a title, opened on the initial folder when
/// it exists, offering folders only. Answers a full path, or "" when cancelled.
class FolderPicker {
 public:
  virtual ~FolderPicker() = default;
  virtual QString BrowseForFolder(const QString& title, const QString& initialFolder) = 0;
};

}  // namespace tessaly
