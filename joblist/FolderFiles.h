#pragma once

#include "joblist/FolderScanner.h"
#include "core/NumberedProcedure.h"

#include <QString>
#include <QStringList>

namespace tessaly {

/// The files the folder command takes from the tree below `folder` (the folder itself
/// first, then its subfolders breadth first): names matching one of the wildcard
/// `patterns` (such as "*.ods"), not beginning with "~", that can be opened and whose
/// attribute value is not exactly 34 (archive and hidden); within a folder in name order.
/// Paths are tidied with CollapseRepeatedSeparators. Runs as steps 116 to 136 of `steps`: a
/// failed step is reported there and the walk goes on; the walk itself reports to the
/// scanner's own error report.
QStringList FilesInTree(FolderScanner& scanner, NumberedProcedure& steps, const QString& folder,
                        const QStringList& patterns);

}  // namespace tessaly
