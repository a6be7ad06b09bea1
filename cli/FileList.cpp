/*
 * Reads a --files-from list from a file or from standard input and turns it into numbered path
 * entries. Read opens the source and turns a folder or a file that cannot be opened into an error
 * message. It then gathers the bytes in a poll loop that asks `stopped` every 100 ms. At end of
 * input it hands the whole text to Parse, which splits it and decodes each path.
 */
#include "cli/FileList.h"

#include <poll.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/NativePath.h"

namespace tessaly {

QList<FileList::Entry> FileList::Parse(const QByteArray& text, bool nulSeparated) {
  QList<Entry> entries;
  const QList<QByteArray> parts = text.split(nulSeparated ? '\0' : '\n');
  for (qsizetype i = 0; i < parts.size(); ++i) {
    QByteArray part = parts[i];
    // "\r" is dropped only in line mode; with NUL separators it stays part of the name.
    if (!nulSeparated && part.endsWith('\r')) part.chop(1);
    if (part.isEmpty()) continue;
    entries.append({NativePath::Decode(part), static_cast<int>(i + 1)});
  }
  return entries;
}

std::optional<QList<FileList::Entry>> FileList::Read(const QString& listPath, bool nulSeparated,
                                                     QString* error,
                                                     const std::function<bool()>& stopped) {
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
  const QString where = standardInput ? QStringLiteral("from standard input") : listPath;
  // Read between looks at `stopped`: a read that waits for more of the list would not
  // return for a signal, since signals restart it.
  QByteArray text;
  const int fd = file.handle();
  for (;;) {
    if (stopped && stopped()) {
      *error = QStringLiteral("stopped while reading the file list %1").arg(where);
      return std::nullopt;
    }
    pollfd ready{fd, POLLIN, 0};
    // The 100 ms timeout bounds how long a stop can go unseen; an interrupted poll counts as no
    // data and loops back to `stopped`.
    const int polled = ::poll(&ready, 1, 100);
    if (polled < 0 && errno != EINTR) break;
    if (polled <= 0) continue;
    char buffer[65536];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    // A read of 0 bytes is end of input, and only then is the list parsed.
    if (got == 0) return Parse(text, nulSeparated);
    if (got < 0) {
      // EAGAIN is retried, so a non-blocking standard input waits for more rather than failing.
      if (errno == EINTR || errno == EAGAIN) continue;
      break;
    }
    text.append(buffer, got);
  }
  *error = QStringLiteral("cannot read the file list %1: %2")
               .arg(where, QString::fromLocal8Bit(std::strerror(errno)));
  return std::nullopt;
}

}  // namespace tessaly
