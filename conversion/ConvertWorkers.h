#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <mutex>

#include "conversion/JobStatus.h"
#include "conversion/OfficeFactory.h"
#include "conversion/OfficePool.h"
#include "conversion/PageExport.h"

namespace tessaly {

/// How a run of the workers ended.
struct ConvertOutcome {
  /// How many offices worked at once.
  int offices = 0;
  /// Empty when every file had its turn (or the run was stopped); otherwise why no
  /// office could be started for the files left: the last office's own words.
  QString noOffice;
};

/// The command line's run: the export recipe for every file, on a pool of offices, each
/// with its own profile and pipe (see OfficePool).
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
  std::mutex m_poolMutex;
  OfficePool* m_pool = nullptr;  // under m_poolMutex, while Run goes on
  PageOptions m_pageOptions;
  OutputPlan m_ownPlan;
  OutputPlan* m_plan = &m_ownPlan;
  std::function<void(const QString&)> m_callLog;
};

}  // namespace tessaly
