#pragma once

#include <QList>
#include <QString>
#include <chrono>

namespace tessaly {

/// Process ids of the running office processes (soffice.bin) whose private profile lies
/// in `profileRoot`, found by their -env:UserInstallation argument. Processes that have
/// ended but were not yet reaped are not counted.
QList<qint64> OfficeProcessesUsing(const QString& profileRoot);

/// Waits until no office of `profileRoot` runs; returns those still running at the end.
QList<qint64> WaitForNoOfficeUsing(const QString& profileRoot,
                                   std::chrono::milliseconds timeout = std::chrono::seconds(15));

/// Writes at `path` an executable shell script that runs `before` (shell lines, may be
/// empty) and then the office that the program finds itself, with its arguments; false when
/// it cannot be written.
bool WriteOfficeScript(const QString& path, const QByteArray& before = {});

}  // namespace tessaly
