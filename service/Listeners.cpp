/*
 * Opens the listening sockets the service accepts on: a Unix socket at a path, a TCP socket parsed
 * from HOST:PORT, or the sockets systemd passed in by socket activation. Each path fills a
 * Listener with its descriptor, whether it is a Unix socket, whether clients must present the
 * token, and a description for the log. TCP addresses are classified with IsLoopback, and any
 * address that is not loopback is refused unless a token file was given, with the refusal text
 * from NeedsTokenText. Failures set *error and return nullopt, closing any socket the function
 * itself created.
 */
#include "service/Listeners.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>

namespace tessaly::Listeners {

namespace {

QString SystemError() { return QString::fromLocal8Bit(std::strerror(errno)); }

bool IsLoopback(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    return (ntohl(v4.sin_addr.s_addr) >> 24) == 127;
  }
  if (address.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    // Only ::1 passes this test; a v4-mapped address is checked next, where byte 12 is the first
    // byte of the embedded IPv4 address.
    if (IN6_IS_ADDR_LOOPBACK(&v6.sin6_addr)) return true;
    // ::ffff:127.x.y.z
    return IN6_IS_ADDR_V4MAPPED(&v6.sin6_addr) && v6.sin6_addr.s6_addr[12] == 127;
  }
  // Any other family, Unix included, is not a loopback address.
  return false;
}

// "http://127.0.0.1:8080", "http://[::1]:8080", with the port the socket really has.
QString TcpDescription(int fd) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  // The address is read back with getsockname rather than taken from the request, so a socket
  // bound to port 0 shows the port the kernel chose; failure gives an empty description.
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return {};
  char host[NI_MAXHOST] = {};
  char port[NI_MAXSERV] = {};
  // The NI_NUMERIC flags keep host and port as digits, with no name lookup.
  if (::getnameinfo(reinterpret_cast<sockaddr*>(&address), length, host, sizeof host, port,
                    sizeof port, NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
    return {};
  }
  const QString shown = address.ss_family == AF_INET6
                            ? QStringLiteral("[%1]").arg(QString::fromLatin1(host))
                            : QString::fromLatin1(host);
  return QStringLiteral("http://%1:%2").arg(shown, QString::fromLatin1(port));
}

std::optional<sockaddr_storage> LocalAddress(int fd) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return std::nullopt;
  return address;
}

QString NeedsTokenText(const QString& where) {
  return QStringLiteral(
             "%1 is not a loopback address: anyone who reaches it could use the "
             "service, so it is served only with --token-file")
      .arg(where);
}

}  // namespace

std::optional<Listener> OpenUnix(const QString& path, bool ownFolder, QString* error) {
  const QByteArray name = QFile::encodeName(path);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path must keep its last byte for the terminating NUL, which the zeroed address supplies; a
  // name exactly as long as sun_path is refused.
  if (static_cast<size_t>(name.size()) >= sizeof address.sun_path) {
    *error = QStringLiteral("the socket path %1 is longer than %2 bytes")
                 .arg(path, QString::number(sizeof address.sun_path - 1));
    return std::nullopt;
  }
  std::memcpy(address.sun_path, name.constData(), static_cast<size_t>(name.size()));

  const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
  if (ownFolder) {
    // EEXIST is accepted because the folder may remain from an earlier run; the checks below
    // decide whether it may be used.
    if (::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST) {
      *error = QStringLiteral("cannot make the folder %1: %2")
                   .arg(QFile::decodeName(folder), SystemError());
      return std::nullopt;
    }
    struct stat status {};
    // lstat does not follow links, so a symlink in the folder's place fails S_ISDIR; a folder
    // owned by another user is refused, and chmod tightens an existing folder of ours to 0700.
    if (::lstat(folder.constData(), &status) != 0 || !S_ISDIR(status.st_mode) ||
        status.st_uid != ::geteuid() || ::chmod(folder.constData(), 0700) != 0) {
      *error =
          QStringLiteral("%1 is not a folder of this user's own").arg(QFile::decodeName(folder));
      return std::nullopt;
    }
  }

  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *error = QStringLiteral("cannot make a socket: %1").arg(SystemError());
    return std::nullopt;
  }
  struct stat status {};
  // Only an existing path is examined; a missing one goes straight to bind.
  if (::lstat(name.constData(), &status) == 0) {
    if (!S_ISSOCK(status.st_mode)) {
      *error = QStringLiteral("%1 exists and is not a socket").arg(path);
      ::close(fd);
      return std::nullopt;
    }
    // A socket nobody answers on is what a server that was killed leaves behind.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      *error = QStringLiteral("another server answers on %1 already").arg(path);
      ::close(fd);
      return std::nullopt;
    }
    ::unlink(name.constData());
  }
  // The socket file is made 0600 from the start: no moment in which another user could
  // connect.
  const mode_t previous = ::umask(0177);
  const int bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::umask(previous);
  // The umask is restored before anything can fail, and chmod sets 0600 again after bind; the
  // listen backlog is the system maximum.
  if (bound != 0 || ::chmod(name.constData(), 0600) != 0 || ::listen(fd, SOMAXCONN) != 0) {
    *error = QStringLiteral("cannot listen on %1: %2").arg(path, SystemError());
    ::close(fd);
    return std::nullopt;
  }
  Listener listener;
  listener.fd = fd;
  listener.unixSocket = true;
  listener.description = QStringLiteral("unix:") + path;
  listener.socketPath = path;
  return listener;
}

std::optional<Listener> OpenTcp(const QString& hostAndPort, bool haveToken, QString* error) {
  // The last colon splits host from port, so colons inside an IPv6 address stay with the host:
  // "[::1]:8080" gives host "::1" and port "8080". With no colon lastIndexOf gives -1, which colon
  // <= 0 refuses below, along with an empty host.
  const qsizetype colon = hostAndPort.lastIndexOf(u':');
  QString host = hostAndPort.left(colon);
  const QString port = hostAndPort.mid(colon + 1);
  if (host.startsWith(u'[') && host.endsWith(u']')) host = host.mid(1, host.size() - 2);
  bool portOk = false;
  const int portNumber = port.toInt(&portOk);
  if (colon <= 0 || host.isEmpty() || !portOk || portNumber < 0 || portNumber > 65535) {
    *error = QStringLiteral("--listen takes HOST:PORT (IPv6: [ADDRESS]:PORT), not \"%1\"")
                 .arg(hostAndPort);
    return std::nullopt;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // AI_NUMERICSERV makes only a numeric port acceptable; the host may still be a name that
  // resolves.
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const int lookup =
      ::getaddrinfo(host.toUtf8().constData(), port.toUtf8().constData(), &hints, &found);
  if (lookup != 0 || found == nullptr) {
    *error = QStringLiteral("cannot listen on %1: %2")
                 .arg(hostAndPort, QString::fromLocal8Bit(::gai_strerror(lookup)));
    return std::nullopt;
  }
  sockaddr_storage address{};
  // Only the first result is used, copied out before freeaddrinfo releases the list.
  std::memcpy(&address, found->ai_addr, found->ai_addrlen);
  const socklen_t length = found->ai_addrlen;
  const int family = found->ai_family;
  ::freeaddrinfo(found);
  // The loopback check runs before any socket exists, so a refusal leaves nothing to close.
  if (!IsLoopback(address) && !haveToken) {
    *error = NeedsTokenText(hostAndPort);
    return std::nullopt;
  }
  const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  // SO_REUSEADDR lets a restarted server bind the port while old connections linger in TIME_WAIT;
  // IPV6_V6ONLY keeps an IPv6 socket from also taking IPv4 connections.
  if (fd < 0 || ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
      (family == AF_INET6 && ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on) != 0) ||
      ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(fd, SOMAXCONN) != 0) {
    *error = QStringLiteral("cannot listen on %1: %2").arg(hostAndPort, SystemError());
    if (fd >= 0) ::close(fd);
    return std::nullopt;
  }
  Listener listener;
  listener.fd = fd;
  // A TCP listener asks for the token whenever one exists, loopback or not.
  listener.needsToken = haveToken;
  listener.description = TcpDescription(fd);
  return listener;
}

std::optional<std::vector<Listener>> FromSystemd(bool haveToken, QString* error) {
  std::vector<Listener> listeners;
  // Unsets LISTEN_FDS, so the offices started later do not think they were handed them.
  const int count = ::sd_listen_fds(1);
  if (count < 0) {
    *error = QStringLiteral("cannot take the sockets systemd handed over: %1")
                 .arg(QString::fromLocal8Bit(std::strerror(-count)));
    return std::nullopt;
  }
  // sd_listen_fds gives how many descriptors were passed, numbered consecutively from
  // SD_LISTEN_FDS_START; a count of zero yields an empty list, not an error.
  for (int fd = SD_LISTEN_FDS_START; fd < SD_LISTEN_FDS_START + count; ++fd) {
    Listener listener;
    // Descriptors passed by systemd can arrive without close-on-exec; FD_CLOEXEC is set on each
    // accepted one so processes started later do not inherit it.
    listener.fd = fd;
    // Accepted only as a listening stream socket; its path is read back with getsockname for the
    // description.
    if (::sd_is_socket_unix(fd, SOCK_STREAM, 1, nullptr, 0) > 0) {
      sockaddr_un address{};
      socklen_t length = sizeof address;
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
      listener.unixSocket = true;
      listener.description =
          QStringLiteral("unix:") + QFile::decodeName(QByteArray(address.sun_path));
    } else if (::sd_is_socket_inet(fd, 0, SOCK_STREAM, 1, 0) > 0) {
      // Any listening stream socket of an inet family; an address that cannot be read is refused
      // like one that is not loopback.
      const std::optional<sockaddr_storage> address = LocalAddress(fd);
      listener.description = TcpDescription(fd);
      if (!address || (!IsLoopback(*address) && !haveToken)) {
        *error = NeedsTokenText(listener.description);
        return std::nullopt;
      }
      listener.needsToken = haveToken;
    } else {
      *error = QStringLiteral(
                   "systemd handed over socket %1, which is no listening stream "
                   "socket")
                   .arg(fd);
      return std::nullopt;
    }
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    listeners.push_back(listener);
  }
  return listeners;
}

}  // namespace tessaly::Listeners
