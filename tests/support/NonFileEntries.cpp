/*
 * Creates and identifies filesystem entries of the NonFileEntry kinds with plain POSIX calls.
 * MakeNonFileEntry makes one and reports the errno text on failure, NameOf gives a kind's name,
 * and TypeAt reads back what lstat sees at a path, using the same names for those kinds.
 */
#include "tests/support/NonFileEntries.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <cstring>

namespace tessaly {

QString NameOf(NonFileEntry kind) {
  switch (kind) {
    case NonFileEntry::Fifo:
      return QStringLiteral("fifo");
    case NonFileEntry::Socket:
      return QStringLiteral("socket");
    case NonFileEntry::Folder:
      return QStringLiteral("folder");
    case NonFileEntry::CharDevice:
      return QStringLiteral("character device");
    case NonFileEntry::LinkToDevice:
      return QStringLiteral("link to a device");
  }
  // Reached only for a value outside the enum's cases.
  return {};
}

bool MakeNonFileEntry(NonFileEntry kind, const QString& path, QString* error) {
  const QByteArray native = QFile::encodeName(path);
  // Reads errno when called, so it must run right after the failing call; the || below calls it
  // only when that call did not return 0.
  const auto failed = [&](const char* what) {
    if (error)
      *error =
          QStringLiteral("%1 %2: %3")
              .arg(QString::fromLatin1(what), path, QString::fromLocal8Bit(std::strerror(errno)));
    return false;
  };
  switch (kind) {
    case NonFileEntry::Fifo:
      return ::mkfifo(native.constData(), 0600) == 0 || failed("mkfifo");
    case NonFileEntry::Folder:
      return ::mkdir(native.constData(), 0700) == 0 || failed("mkdir");
    case NonFileEntry::CharDevice:
      // Device numbers 1,3 with mode 0600, which the umask may narrow, as it may every mode here.
      return ::mknod(native.constData(), S_IFCHR | 0600, makedev(1, 3)) == 0 || failed("mknod");
    case NonFileEntry::LinkToDevice:
      return ::symlink("/dev/null", native.constData()) == 0 || failed("symlink");
    case NonFileEntry::Socket: {
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      // sun_path needs a terminating NUL, which the zeroed address supplies, so a path as long as
      // sun_path or longer is refused.
      if (native.size() >= static_cast<qsizetype>(sizeof address.sun_path)) {
        if (error) *error = QStringLiteral("the path is too long for a socket: ") + path;
        return false;
      }
      std::memcpy(address.sun_path, native.constData(), static_cast<size_t>(native.size()));
      const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (fd < 0) return failed("socket");
      const bool bound =
          ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
      // The failure is recorded before close so errno is still bind's; bind alone creates the
      // entry, and closing the descriptor leaves it in place.
      const bool made = bound || failed("bind");
      ::close(fd);
      return made;
    }
  }
  return false;
}

QString TypeAt(const QString& path) {
  struct stat info {};
  // lstat, not stat: a link to /dev/null reads as "link", not "character device".
  if (::lstat(QFile::encodeName(path).constData(), &info) != 0) return QStringLiteral("missing");
  if (S_ISREG(info.st_mode)) return QStringLiteral("file");
  if (S_ISFIFO(info.st_mode)) return QStringLiteral("fifo");
  if (S_ISSOCK(info.st_mode)) return QStringLiteral("socket");
  if (S_ISDIR(info.st_mode)) return QStringLiteral("folder");
  if (S_ISCHR(info.st_mode)) return QStringLiteral("character device");
  if (S_ISLNK(info.st_mode)) return QStringLiteral("link");
  return QStringLiteral("other");
}

}  // namespace tessaly
