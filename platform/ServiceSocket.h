#pragma once

#include <QString>

namespace tessaly {

/// Where `tessaly serve` listens and `tessaly convert --server` looks by default:
/// $XDG_RUNTIME_DIR/tessaly/tessaly.sock, in a folder only the user may enter. Empty, with
/// `error` set, when XDG_RUNTIME_DIR is not set.
QString DefaultServiceSocket(QString* error);

/// Whether `path` is a socket that belongs to the user who runs this: one whose server the
/// user started, not another's that happens to lie where the user's would.
bool IsUsersOwnSocket(const QString& path);

}  // namespace tessaly
