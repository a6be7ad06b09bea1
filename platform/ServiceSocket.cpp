#include "platform/ServiceSocket.h"

#include <sys/stat.h>
#include <unistd.h>

#include "platform/NativePath.h"

namespace tessaly {

QString DefaultServiceSocket(QString* error) {
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (runtime.isEmpty()) {
    *error = QStringLiteral(
        "XDG_RUNTIME_DIR is not set, so there is no private folder for the default socket");
    return {};
  }
  return runtime + QStringLiteral("/tessaly/tessaly.sock");
}

bool IsUsersOwnSocket(const QString& path) {
  struct stat status {};
  // Not followed: a link the user owns could lead to another's socket.
  if (::lstat(NativePath::Encode(path).constData(), &status) != 0) return false;
  return S_ISSOCK(status.st_mode) && status.st_uid == ::geteuid();
}

}  // namespace tessaly
