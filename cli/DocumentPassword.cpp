/*
 * Finds the document password in the first line of a given file, or else in the TESSALY_PASSWORD
 * environment variable.
 */
#include "cli/DocumentPassword.h"

#include <QFile>
#include <QFileInfo>

namespace tessaly {

namespace {

const char* const kVariable = "TESSALY_PASSWORD";

}  // namespace

std::optional<QString> DocumentPassword::Find(const QString& passwordFile, QString* error) {
  const QString fromEnvironment = qEnvironmentVariable(kVariable);
  // The variable is read and removed before the file is looked at, so it is cleared even when a
  // password file is given and its value goes unused.
  qunsetenv(kVariable);
  if (passwordFile.isEmpty()) {
    if (fromEnvironment.isEmpty()) return std::nullopt;
    return fromEnvironment;
  }
  QFile file(passwordFile);
  if (QFileInfo(passwordFile).isDir() || !file.open(QIODevice::ReadOnly)) {
    *error = QFileInfo::exists(passwordFile)
                 ? QStringLiteral("cannot read the password file %1: %2")
                       .arg(passwordFile, QFileInfo(passwordFile).isDir()
                                              ? QStringLiteral("it is a folder")
                                              : file.errorString())
                 : QStringLiteral("the password file %1 does not exist").arg(passwordFile);
    return std::nullopt;
  }
  QByteArray line = file.readLine();
  // Only one line end is taken off, so "secret\r\n" gives "secret"; any other spaces stay part of
  // the password.
  if (line.endsWith('\n')) line.chop(1);
  if (line.endsWith('\r')) line.chop(1);
  // An empty first line is an error, not an empty password.
  if (line.isEmpty()) {
    *error = QStringLiteral("the password file %1 holds no password on its first line")
                 .arg(passwordFile);
    return std::nullopt;
  }
  return QString::fromUtf8(line);
}

}  // namespace tessaly
