#pragma once

#include <QString>

namespace tessaly {

/// The entries that are no regular file, which the tests make in their own folders.
enum class NonFileEntry {
  Fifo,
  Socket,  // a bound Unix socket, left behind when its descriptor is closed
  Folder,
  CharDevice,    // the null device's numbers (c 1 3); only root may make one
  LinkToDevice,  // a link to /dev/null
};

/// Its name in a test's cases ("fifo", "socket", ...).
QString NameOf(NonFileEntry kind);

/// Makes `kind` at `path`. False, with why in `error`, when it cannot be made here (a
/// device needs root: the test then leaves that case out).
bool MakeNonFileEntry(NonFileEntry kind, const QString& path, QString* error);

/// What stands at `path`, not following a link: "file", "fifo", "socket", "folder",
/// "character device", "link", "other", or "missing".
QString TypeAt(const QString& path);

}  // namespace tessaly
