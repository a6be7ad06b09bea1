#pragma once

#include <QByteArray>
#include <QString>

namespace tessaly {

/// The whole content of the file at `path`; empty when it cannot be read.
QByteArray ReadAll(const QString& path);

/// Writes `data` as the whole content of the file at `path`; false when that fails.
bool WriteAll(const QString& path, const QByteArray& data);

}  // namespace tessaly
