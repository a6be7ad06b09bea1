/*
 * Builds the version text and the closing request of a problem report.
 */
#include "core/ProductConfig.h"

namespace tessaly::config {

QString VersionText() { return QStringLiteral("tessaly ") + kVersion; }

QString SupportRequest(const QString& what, const QString& address) {
  if (address.isEmpty()) {
    return QStringLiteral("send %1 to the issue tracker of the Tessaly project").arg(what);
  }
  // A "://" marks a web address, so the request says send to it, not email it.
  if (address.contains(QStringLiteral("://")))
    return QStringLiteral("send %1 to %2").arg(what, address);
  return QStringLiteral("email %1 to %2").arg(what, address);
}

}  // namespace tessaly::config
