#include "cli/FileList.h"

#include <QFile>
#include <QFileInfo>
#include <cstdio>

#include "platform/NativePath.h"

namespace tessaly {

QList<FileList::Entry> FileList::Parse(const QByteArray& text, bool nulSeparated) {
  QList<Entry> entries;
  const QList<QByteArray> parts = text.split(nulSeparated ? '\0' : '\n');
  for (qsizetype i = 0; i < parts.size(); ++i) {
    QByteArray part = parts[i];
    if (!nulSeparated && part.endsWith('\r')) part.chop(1);
    if (part.isEmpty()) continue;
    entries.append({NativePath::Decode(part), static_cast<int>(i + 1)});
  }
  return entries;
}

std::optional<QList<FileList::Entry>> FileList::Read(const QString& listPath, bool nulSeparated,
                                                     QString* error) {
  QFile file;
  const bool standardInput = listPath == u'-';
  if (standardInput) {
    if (!file.open(stdin, QIODevice::ReadOnly)) {
      *error = QStringLiteral("cannot read the file list from standard input: %1")
                   .arg(file.errorString());
      return std::nullopt;
    }
  } else {
    file.setFileName(listPath);
    if (QFileInfo(listPath).isDir()) {
      *error = QStringLiteral("the file list %1 is a folder").arg(listPath);
      return std::nullopt;
    }
    if (!file.open(QIODevice::ReadOnly)) {
      *error =
          QFileInfo::exists(listPath)
              ? QStringLiteral("cannot read the file list %1: %2").arg(listPath, file.errorString())
              : QStringLiteral("the file list %1 does not exist").arg(listPath);
      return std::nullopt;
    }
  }
  const QByteArray text = file.readAll();
  if (file.error() != QFileDevice::NoError) {
    *error = QStringLiteral("cannot read the file list %1: %2")
                 .arg(standardInput ? QStringLiteral("from standard input") : listPath,
                      file.errorString());
    return std::nullopt;
  }
  return Parse(text, nulSeparated);
}

}  // namespace tessaly
