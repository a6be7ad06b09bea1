#pragma once

#include <QString>

namespace tessaly {

/// Where the result of a source goes when the folder tree it was found in is mirrored
/// under `outFolder`: `relativeSource` is the source's path below that folder ("sub/a.ods"),
/// and the result keeps its subfolders ("OUT/sub/a.html"). A path that leaves the folder
/// ("../a.ods") or is absolute has no place in the tree; its result lands in `outFolder`.
QString MirroredOutputPath(const QString& outFolder, const QString& relativeSource);

/// `path` relative to `folder` with "/" separators, or empty when it does not lie below it.
QString PathBelow(const QString& folder, const QString& path);

}  // namespace tessaly
