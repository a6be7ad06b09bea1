#pragma once

#include <QString>
#include <QStringList>
#include <functional>

#include "core/ErrorReport.h"

namespace tessaly {

/// The file-system side of filling the job list from folders: walking a folder tree and
/// listing the files of one folder. Folder entries are paths ending in "/".
class FolderScanner {
 public:
  /// Location text of the scanner's own error report.
  static inline const QString kLocation =
      QStringLiteral("in Pendric2021/08/31.AddFolder.GetSubDirectories2016 ");

  /// `yield` runs at the walk's yield points; without one it processes pending events.
  explicit FolderScanner(ErrorReport& report, std::function<void()> yield = {});

  /// Extends `folders` in place, breadth first, with every folder below its entries, each
  /// as a path ending in "/". Entries whose listing is refused or which vanished are
  /// removed quietly; other failures of a step are shown in the scanner's error report and
  /// the walk goes on. Never throws for a failure of the file system.
  void CollectSubfolders(QStringList& folders, bool recurse);

  /// Bare names of the files in `folder` (with or without a trailing "/") that match
  /// `pattern`, hidden ones included, folders excluded, each one openable, in
  /// case-insensitive name order. A missing folder gives an empty list; other failures
  /// (a refused folder) throw FileSystemError.
  static QStringList ListFolderFiles(const QString& folder, const QString& pattern);

  /// True when a subfolder name must not be walked: it holds a control character (below 32,
  /// or 127 to 159), "?", a replacement character for bytes the file-system encoding
  /// could not decode, or text that does not survive that encoding.
  static bool HasUnsafeChars(const QString& name);

 private:
  void ListSubfolders(const QString& folder, QStringList& found);

  ErrorReport& m_report;
  std::function<void()> m_yield;
};

}  // namespace tessaly
