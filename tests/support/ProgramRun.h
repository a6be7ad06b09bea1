#pragma once

#include <QProcess>
#include <QString>

namespace tessaly {

/// How a run of the program ended: its exit status and what it wrote to standard error
/// (or why it did not finish).
struct ProgramRun {
  int exitCode = -1;
  QString errorOutput;
};

/// The program built beside the test programs.
QString ProgramPath();

/// Waits up to five minutes for a started `process` and tells how it ended; one that does
/// not end normally is killed.
ProgramRun FinishProgram(QProcess& process);

}  // namespace tessaly
