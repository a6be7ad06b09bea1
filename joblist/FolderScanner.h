#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

#include "core/NumberedProcedure.h"
#include "platform/FileSystem.h"
#include "platform/SystemFolders.h"

namespace tessaly {

/// The file-system side of filling the job list from folders: walking a folder tree and
/// listing the files of one folder. Folder entries are paths ending in "/".
class FolderScanner {
 public:
  /// Location text of the scanner's own failures.
  static inline const QString kLocation =
      QStringLiteral("in Pendric2021/08/31.AddFolder.GetSubDirectories2016 ");

  /// The files of each folder a walk listed, by the folder's entry in the walk's list.
  using FolderFiles = QHash<QString, QList<FolderEntry>>;

  /// `failed` receives the failures of the walk's own steps, which the walk goes on after
  /// (the window shows them in its error report, the command line prints them). `yield`
  /// runs at the walk's yield points; without one they process pending events when 5 ms
  /// have passed since they last did.
  explicit FolderScanner(FailedStepSink failed, std::function<void()> yield = {});

  /// Extends `folders` in place, breadth first, with every folder below its entries, each
  /// as a path ending in "/". Entries whose listing is refused or which vanished are
  /// removed quietly, and so are the system's own folders (pseudo file systems, trash
  /// folders) below the entries; other failures of a step go to the scanner's `failed`
  /// and the walk goes on. When `files` is given, it receives the files of every folder
  /// the walk listed, so that nobody needs to read those folders again. Never throws for a
  /// failure of the file system.
  void CollectSubfolders(QStringList& folders, bool recurse, FolderFiles* files = nullptr);

  /// Runs the walk's yield: lets the window handle its pending events.
  void Yield() { m_yield(); }

  /// The files of `folder` (with or without a trailing "/"), hidden ones included, folders
  /// and everything else that is no regular file excluded, in case-insensitive name order,
  /// each with its readability. A missing folder gives an empty list; other failures (a
  /// refused folder) throw FileSystemError.
  static QList<FolderEntry> FilesOf(const QString& folder);

  /// Bare names of the files of FilesOf(`folder`) that match `pattern` and can be read.
  static QStringList ListFolderFiles(const QString& folder, const QString& pattern);

  /// True when a subfolder name must not be walked: it holds a control character (below 32,
  /// or 127 to 159), "?", a replacement character for bytes the file-system encoding
  /// could not decode, or text that does not survive that encoding.
  static bool HasUnsafeChars(const QString& name);

 private:
  void CollectLevel(QStringList& folders, bool recurse, FolderFiles* files);
  void ListSubfolders(const QString& folder, QStringList& found, FolderFiles* files);
  // What `folder` is, asked once per walk: the walk tests every folder twice.
  SystemFolders::Kind KindOf(const QString& folder);

  FailedStepSink m_failed;
  std::function<void()> m_yield;
  SystemFolders m_systemFolders;
  QHash<QString, SystemFolders::Kind> m_kinds;
};

}  // namespace tessaly
