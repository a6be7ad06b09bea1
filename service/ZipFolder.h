#pragma once

#include <QString>
#include <QStringList>

namespace tessaly {

/// Writes the files `names` of `folder` (paths relative to it) into a new zip archive at
/// `zipPath`, under those names. Returns false and sets `error` when it cannot.
bool ZipFiles(const QString& folder, const QStringList& names, const QString& zipPath,
              QString* error);

}  // namespace tessaly
