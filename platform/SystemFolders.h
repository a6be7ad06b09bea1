#pragma once

#include <sys/types.h>

#include <QSet>
#include <QString>

namespace tessaly {

/// The folders a walk through the user's files passes over as the system's own: the mounts
/// of the kernel's pseudo file systems (proc, sysfs, devtmpfs, cgroup and the like), whose
/// entries are no documents and some of which never end, and the trash folders (the
/// user's own and those at the top of other mounts), whose files the user deleted.
class SystemFolders {
 public:
  /// What a path is to a walk.
  enum class Kind {
    None,    // no folder, or nothing that can be asked
    Folder,  // a folder of the user's (a link to a folder counts as the folder)
    System,  // one of the system's own folders
  };

  /// As the mount table and the environment say now.
  static SystemFolders Current();

  /// What `path` (with or without a trailing "/") is. One question to the file system.
  Kind KindOf(const QString& path) const;

  /// True when `folder` is one of the system's own folders.
  bool Contains(const QString& folder) const { return KindOf(folder) == Kind::System; }

  /// True for the names of trash folders at the top of a mount: ".Trash" and ".Trash-UID".
  static bool IsTrashName(const QString& name);

 private:
  // Pseudo file systems and the home trash are told by the device (and the node) they
  // live on, which holds for any path that leads there.
  QSet<dev_t> m_pseudoDevices;
  dev_t m_homeTrashDevice = 0;
  ino_t m_homeTrashNode = 0;
  bool m_hasHomeTrash = false;
};

}  // namespace tessaly
