#include "tests/support/TestFiles.h"

#include <sys/stat.h>

#include <QFile>

namespace tessaly {

QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool WriteAll(const QString& path, const QByteArray& data) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

void MakeFolders(const QByteArray& path) {
  for (qsizetype end = path.indexOf('/', 1); end >= 0; end = path.indexOf('/', end + 1)) {
    ::mkdir(path.left(end).constData(), 0755);
  }
  ::mkdir(path.constData(), 0755);
}

}  // namespace tessaly
