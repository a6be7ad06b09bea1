#pragma once

#include <QStringList>
#include <functional>

#include "core/ErrorReport.h"
#include "joblist/FolderScanner.h"
#include "joblist/JobListModel.h"

class QMimeData;

namespace tessaly {

/// Files and folders dropped on the job list (or named on the command line): a file is
/// appended as given, a folder with every file of its tree.
class DropAdder {
 public:
  /// `yield` runs at the walk's yield points; without one the walk handles pending events
  /// there (at most every 5 ms).
  DropAdder(JobListModel& jobList, Messages& messages, std::function<void()> yield = {});

  /// The local paths `data` offers, in its order; empty unless it offers nothing else.
  static QStringList DroppedPaths(const QMimeData& data);

  /// Whether `data` may be dropped: only a list of local files or folders may.
  bool ListCanDrop(const QMimeData& data) const;
  /// Appends what `data` offers, path by path. A path that fails is left out; the rest
  /// of the drop goes on.
  void ListDrop(const QMimeData& data);
  /// Appends `paths` as a drop of them would: files as given, folders with their trees.
  void AddPaths(const QStringList& paths);

 private:
  void AddFolder(const QString& folder);

  JobListModel& m_jobList;
  ErrorReport m_scannerReport;
  FolderScanner m_scanner;
};

}  // namespace tessaly
