#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

#include "conversion/JobStatus.h"
#include "conversion/OfficeFactory.h"
#include "conversion/PageExport.h"
#include "office/OfficeAutomation.h"

namespace tessaly {

/// Converts one document without any window: loads it read-only into a document model
/// with no frame, stores it through the HTML filter at `output` (as `options` ask, and
/// `plan` allows) and closes it. Raises OfficeError on failure.
ExportedPages ConvertHeadless(OfficeAutomation& office, const QString& source,
                              const QString& output, const PageOptions& options, OutputPlan& plan);
/// The same alone, as in a batch of its own.
ExportedPages ConvertHeadless(OfficeAutomation& office, const QString& source,
                              const QString& output, const PageOptions& options = {});

/// How a run of the workers ended.
struct ConvertOutcome {
  /// How many offices worked at once.
  int offices = 0;
  /// Empty when every file had its turn (or the run was stopped); otherwise why no
  /// office could be started for the files left: the last office's own words.
  QString noOffice;
};

/// Converts files with several offices at once. Every worker thread owns an office of
/// its own (its own profile and pipe) and takes the next file from one shared queue.
/// A worker whose office cannot start gives its file back and stops; the others go on.
class ConvertWorkers {
 public:
  /// At most `workers` offices, and no more than `offices` says are available.
  ConvertWorkers(OfficeFactory& offices, int workers);

  /// Converts the pending jobs and fills in their outcome; jobs still pending at the end
  /// never had an office (or the run was stopped). On the calling thread,
  /// `finished` runs with the index of each file as soon as it is done, and `tick` a few
  /// times a second while the run lasts. Returns when every office has ended.
  ConvertOutcome Run(QList<ConvertJob>& jobs, const std::function<void(int)>& finished,
                     const std::function<void()>& tick);

  /// What each file's conversion writes, and where a result may go (`plan` outlives the
  /// workers' runs).
  void SetPageOptions(PageOptions options) { m_pageOptions = std::move(options); }
  void SetOutputPlan(OutputPlan& plan) { m_plan = &plan; }
  /// Called from the worker threads with a line for every office call and its duration.
  void SetCallLog(std::function<void(const QString&)> log) { m_callLog = std::move(log); }

  /// Hands out no more files and stops the offices at once; the files under way are
  /// left not done. Safe from any thread, also from `tick`.
  void Stop();

 private:
  OfficeFactory& m_factory;
  int m_workers;
  std::atomic<bool> m_stopping{false};
  std::mutex m_officesMutex;
  std::vector<OfficeAutomation*> m_offices;  // those alive now, for Stop
  PageOptions m_pageOptions;
  OutputPlan m_ownPlan;
  OutputPlan* m_plan = &m_ownPlan;
  std::function<void(const QString&)> m_callLog;
};

}  // namespace tessaly
