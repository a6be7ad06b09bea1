#include "platform/ServiceSocket.h"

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

}  // namespace tessaly
