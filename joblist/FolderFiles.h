#pragma once

#include <QString>
#include <QStringList>

#include "core/NumberedProcedure.h"
#include "joblist/FolderScanner.h"

namespace tessaly {

/// The files the folder command takes from the tree below `folder` (the folder itself
/// first, then its subfolders breadth first): regular files, or links to them, with names
/// matching one of the wildcard `patterns` (such as "*.ods"), not beginning with "~", that
/// can be read and whose attribute value is not exactly 34 (archive and hidden); within a
/// folder in name order. The command line's walk (platform/FolderWalk) takes names by the
/// same rules but keeps what cannot be read, to tell it. Paths are tidied with
/// CollapseRepeatedSeparators. Runs as steps 116 to 136 of `steps`: a failed step goes to `steps`
/// and the walk goes on; the walk itself tells its own failures to the scanner's. Each folder is
/// read once and no file is opened; the filing yields once per folder, as the walk does.
QStringList FilesInTree(FolderScanner& scanner, NumberedProcedure& steps, const QString& folder,
                        const QStringList& patterns);

}  // namespace tessaly
