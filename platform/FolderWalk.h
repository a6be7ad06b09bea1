#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace tessaly {

/// The command line's walk of a folder tree: every folder that can be read, whatever its
/// name holds and however long its path, and nothing left out unsaid.
class FolderWalk {
 public:
  /// A folder below the start (or the start itself) that could not be read.
  struct Unreadable {
    QString folder;  // without a trailing "/"
    QString reason;  // the system's words: "Permission denied", "File name too long"
  };

  struct Found {
    /// The start folder's entries first, then its subfolders' breadth first, within a folder
    /// in case-insensitive name order: names matching one of the wildcard patterns, not
    /// beginning with "~" and not hidden and archive (attribute value 34), whether or not
    /// they can be read or are files at all (FIFOs, sockets, devices, links that lead nowhere
    /// or to a folder), so that the caller tells why one is not converted.
    QStringList files;
    /// In the order the walk met them; the walk goes on after each.
    QList<Unreadable> unreadable;
  };

  /// Walks the tree below `folder`. Each folder is read once and no file is opened. A folder
  /// that vanished during the walk leaves it quietly. The system's own folders (pseudo file
  /// systems, trash folders) below the start are passed over; a start folder of the system's
  /// own gives its regular files only. Paths are tidied with CollapseRepeatedSeparators.
  static Found Walk(const QString& folder, const QStringList& patterns);
};

}  // namespace tessaly
