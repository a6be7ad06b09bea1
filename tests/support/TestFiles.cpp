/*
 * Fixture helpers that read and write whole files through QFile and make folders with the system's
 * own calls, passing byte paths unchanged.
 */
#include "tests/support/TestFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

namespace tessaly {

QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool WriteAll(const QString& path, const QByteArray& data) {
  QFile file(path);
  // A short write fails just as an open that fails does.
  return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

void MakeFolders(const QByteArray& path) {
  // Starting at index 1 keeps a leading slash from giving an empty path; each prefix up to a slash
  // is made, and errors such as an existing folder are ignored.
  for (qsizetype end = path.indexOf('/', 1); end >= 0; end = path.indexOf('/', end + 1)) {
    ::mkdir(path.left(end).constData(), 0755);
  }
  ::mkdir(path.constData(), 0755);
}

bool MakeTooDeepFolders(const QByteArray& path) {
  const QByteArray level(250, 'd');
  // Each level is made and opened relative to the descriptor of the one above, so no call needs
  // the full path, which outgrows the limit: 17 levels of 250 bytes plus a slash each come to 4267
  // bytes.
  int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY);
  for (int i = 0; fd >= 0 && i < 17; ++i) {
    const int next = ::mkdirat(fd, level.constData(), 0755) == 0
                         ? ::openat(fd, level.constData(), O_RDONLY | O_DIRECTORY)
                         : -1;
    ::close(fd);
    fd = next;
  }
  // fd is -1 when any mkdirat or openat failed, an already existing level included.
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

}  // namespace tessaly
