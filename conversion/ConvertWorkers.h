#pragma once

#include "conversion/PageExport.h"
#include "office/OfficeAutomation.h"
#include "office/OfficeProcess.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace tessaly {

/// One file of a command-line conversion and, once it is done, how it went.
struct ConvertJob {
  QString source;
  QString output;
  bool done = false;
  bool converted = false;
  /// Not converted because its result(s) were already up to date.
  bool skipped = false;
  /// The pages written (or found up to date): the output, or one per sheet when split.
  QStringList pages;
  QString error;
  double seconds = 0;
};

/// Converts one document without any window: loads it hidden and read-only, stores it
/// through the HTML filter at `output` (as `options` ask) and closes it. Raises OfficeError
/// on failure.
ExportedPages ConvertHeadless(OfficeAutomation& office, const QString& source, const QString& output,
                              const PageOptions& options = {});

/// Converts files with several offices at once. Every worker thread owns an office of
/// its own (its own profile and pipe) and takes the next file from one shared queue.
class ConvertWorkers {
 public:
  /// `callTimeoutSeconds` 0 lets a call into the office take as long as it takes.
  ConvertWorkers(OfficeLaunch launch, int workers, int callTimeoutSeconds);

  /// What each file's conversion writes.
  void SetPageOptions(PageOptions options) { m_pageOptions = std::move(options); }
  /// After this many documents an office is restarted before the next one; 0 never.
  void SetRestartAfter(int documents) { m_restartAfter = documents; }
  /// Called from the worker threads with a line for every office call and its duration.
  void SetCallLog(std::function<void(const QString&)> log) { m_callLog = std::move(log); }

  /// An office's memory grows with every document; a long batch restarts it now and then.
  static constexpr int kDefaultRestartAfter = 200;

  /// Converts the jobs not yet done and fills in their outcome. On the calling thread,
  /// `finished` runs with the index of each file as soon as it is done, and `tick`
  /// a few times a second while the run lasts. Returns when every office has ended.
  void Run(QList<ConvertJob>& jobs, const std::function<void(int)>& finished,
           const std::function<void()>& tick);

 private:
  OfficeLaunch m_launch;
  int m_workers;
  int m_callTimeoutSeconds;
  PageOptions m_pageOptions;
  int m_restartAfter = kDefaultRestartAfter;
  std::function<void(const QString&)> m_callLog;
};

}  // namespace tessaly
