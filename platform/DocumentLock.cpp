#include "platform/DocumentLock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include "platform/NativePath.h"

namespace tessaly {

namespace {

// The entry is "office user,system user,host,time,profile URL;", where "\" escapes a
// comma, semicolon or backslash inside a field.
QStringList LockFields(const QString& text) {
  QStringList fields(1);
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c == u'\\' && i + 1 < text.size()) {
      fields.last() += text[++i];
    } else if (c == u',') {
      fields.append(QString());
    } else if (c == u';') {
      break;
    } else {
      fields.last() += c;
    }
  }
  return fields;
}

QString CleanFolder(const QString& path) {
  return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

}  // namespace

QString DocumentLock::PathFor(const QString& documentPath) {
  const QFileInfo document(documentPath);
  return document.absolutePath() + QStringLiteral("/.~lock.") + document.fileName() + u'#';
}

QString DocumentLock::OwnerProfile(const QString& documentPath) {
  // Whatever stands under the lock's name, it is read only when it is a file: a FIFO there
  // would hold the conversion for ever, and is not even opened.
  const QByteArray path = NativePath::Encode(PathFor(documentPath));
  struct stat status {};
  if (::stat(path.constData(), &status) != 0 || !S_ISREG(status.st_mode)) return {};
  const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    return {};
  }
  QFile lock;
  if (!lock.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    return {};
  }
  const QStringList fields = LockFields(QString::fromUtf8(lock.read(64 * 1024)));
  if (fields.size() < 5) return {};
  const QUrl profile(fields[4].trimmed());
  return profile.isLocalFile() ? CleanFolder(profile.toLocalFile()) : QString();
}

bool DocumentLock::RemoveIfOwnedBy(const QString& documentPath, const QString& profileDir) {
  if (profileDir.isEmpty() || OwnerProfile(documentPath) != CleanFolder(profileDir)) return false;
  return ::unlink(NativePath::Encode(PathFor(documentPath)).constData()) == 0;
}

}  // namespace tessaly
