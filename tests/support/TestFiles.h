#pragma once

#include <QByteArray>
#include <QString>

namespace tessaly {

/// The whole content of the file at `path`; empty when it cannot be read.
QByteArray ReadAll(const QString& path);

/// Writes `data` as the whole content of the file at `path`; false when that fails.
bool WriteAll(const QString& path, const QByteArray& data);

/// Makes the folder `path` (bytes, as the system takes them) and every folder above it,
/// with the system's own calls, so that nothing under test makes a test's fixtures.
void MakeFolders(const QByteArray& path);

/// Makes seventeen levels of 250-byte names in the folder `path`: deeper than the 4096
/// bytes a path may have, so that no user can open the deepest one by its path. False when
/// a level cannot be made.
bool MakeTooDeepFolders(const QByteArray& path);

}  // namespace tessaly
