/*
 * Finds office processes by scanning /proc on Linux. A process counts when its command line runs
 * soffice.bin with a -env:UserInstallation URL under the profile root and its stat state shows it
 * has not ended. WaitForNoOfficeUsing repeats that scan every 100 ms until it finds none or time
 * runs out. WriteOfficeScript writes a shell wrapper that runs some lines and then execs the
 * soffice.bin lying beside the office executable.
 */
#include "tests/support/OfficeProcesses.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QUrl>

#include "office/OfficeProcess.h"

namespace tessaly {

namespace {

// An unreadable file, such as that of a process already gone, yields empty bytes.
QByteArray ReadProcFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// "Z" (zombie) or "X" (dead): the process has ended.
bool HasEnded(const QString& pid) {
  const QByteArray stat = ReadProcFile(QStringLiteral("/proc/%1/stat").arg(pid));
  // The command name in parentheses may itself hold ')' or spaces, so the last ')' is used; the
  // state follows one space later: "12 (soffice.bin) S 1" gives 'S'. A missing or too short stat
  // counts as ended.
  const qsizetype close = stat.lastIndexOf(')');
  if (close < 0 || close + 2 >= stat.size()) return true;
  const char state = stat[close + 2];
  return state == 'Z' || state == 'X';
}

}  // namespace

QList<qint64> OfficeProcessesUsing(const QString& profileRoot) {
  // The trailing '/' keeps root /tmp/p from matching /tmp/p2/...; cleanPath first drops any slash
  // already there.
  const QString root = QDir::cleanPath(QDir(profileRoot).absolutePath()) + QLatin1Char('/');
  QList<qint64> found;
  const QStringList entries =
      QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  for (const QString& entry : entries) {
    bool isPid = false;
    const qint64 pid = entry.toLongLong(&isPid);
    if (!isPid) continue;
    const QList<QByteArray> arguments =
        ReadProcFile(QStringLiteral("/proc/%1/cmdline").arg(entry)).split('\0');
    if (arguments.isEmpty() || !arguments[0].endsWith("soffice.bin")) continue;
    for (const QByteArray& argument : arguments) {
      static const QByteArray kOption = "-env:UserInstallation=";
      if (!argument.startsWith(kOption)) continue;
      const QString profile = QUrl(QString::fromUtf8(argument.mid(kOption.size()))).toLocalFile();
      if (profile.startsWith(root) && !HasEnded(entry)) found << pid;
    }
  }
  return found;
}

QList<qint64> WaitForNoOfficeUsing(const QString& profileRoot, std::chrono::milliseconds timeout) {
  QDeadlineTimer deadline(timeout);
  QList<qint64> running = OfficeProcessesUsing(profileRoot);
  // The first scan runs before any wait, so an empty result or an expired timeout returns at once.
  while (!running.isEmpty() && !deadline.hasExpired()) {
    QThread::msleep(100);
    running = OfficeProcessesUsing(profileRoot);
  }
  return running;
}

bool WriteOfficeScript(const QString& path, const QByteArray& before) {
  // canonicalFilePath resolves links, so soffice.bin is sought beside the real executable.
  const QString program = QFileInfo(FindOfficeExecutable()).canonicalFilePath();
  QFile script(path);
  if (!script.open(QIODevice::WriteOnly)) return false;
  // `before` is inserted verbatim and needs its own line endings; exec replaces the shell, and
  // "$@" passes the script's arguments on.
  script.write("#!/bin/sh\n" + before + "exec \"" + QFileInfo(program).absolutePath().toUtf8() +
               "/soffice.bin\" \"$@\"\n");
  script.close();
  // Adds the owner's execute bit; its result is the function's result.
  return script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
}

}  // namespace tessaly
