#pragma once

#include <QString>
#include <optional>
#include <vector>

#include "service/HttpServer.h"

namespace tessaly {

/// The sockets the service listens on.
namespace Listeners {

/// A Unix socket at `path`, 0600, its folder made 0700 first when `ownFolder` (the
/// default path's folder). A socket left there by a server that has gone is replaced;
/// one that answers is not.
std::optional<Listener> OpenUnix(const QString& path, bool ownFolder, QString* error);

/// A TCP socket on "HOST:PORT" ("[::1]:PORT" for IPv6; PORT 0: any free port). An
/// address other than a loopback one is refused unless `haveToken`.
std::optional<Listener> OpenTcp(const QString& hostAndPort, bool haveToken, QString* error);

/// The sockets systemd handed over (socket activation); none when it handed none. A TCP
/// socket on an address other than a loopback one is refused unless `haveToken`.
std::optional<std::vector<Listener>> FromSystemd(bool haveToken, QString* error);

}  // namespace Listeners

}  // namespace tessaly
