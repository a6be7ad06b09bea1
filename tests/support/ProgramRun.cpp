/*
 * Locates the program under test and reports how a QProcess run of it ended.
 */
#include "tests/support/ProgramRun.h"

#include <QCoreApplication>

namespace tessaly {

QString ProgramPath() {
  // TESSALY_BUILD_DIR, when set, replaces the running test's own folder.
  return qEnvironmentVariable("TESSALY_BUILD_DIR", QCoreApplication::applicationDirPath()) +
         QStringLiteral("/tessaly");
}

ProgramRun FinishProgram(QProcess& process) {
  ProgramRun result;
  // 300000 ms is the five minutes.
  if (process.state() != QProcess::NotRunning) process.waitForFinished(300000);
  // A timeout or a crash is killed and reaped; exitCode stays -1 and errorOutput gives the reason.
  if (process.state() != QProcess::NotRunning || process.exitStatus() != QProcess::NormalExit) {
    process.kill();
    process.waitForFinished();
    result.errorOutput = QStringLiteral("did not finish: ") + process.errorString();
    return result;
  }
  result.exitCode = process.exitCode();
  result.errorOutput = QString::fromLocal8Bit(process.readAllStandardError());
  return result;
}

}  // namespace tessaly
