#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

namespace tessaly {

/// The files of a zip archive held in memory, by name; nothing, with `error` set, when it
/// is no readable archive.
QMap<QString, QByteArray> ZipEntries(const QByteArray& archive, QString* error = nullptr);

}  // namespace tessaly
