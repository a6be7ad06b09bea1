#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "conversion/office-work/JobRunner.h"
#include "conversion/office-work/OfficeFactory.h"
#include "conversion/office-work/OfficePool.h"
#include "conversion/output/JobStatus.h"
#include "conversion/page/PageExport.h"

namespace tessaly {

/// The command line's own offices: every file a DocumentTask on a pool of offices, each
/// with its own profile and pipe (see OfficePool).
class ConvertWorkers : public JobRunner {
 public:
  /// At most `workers` offices, and no more than `offices` says are available.
  ConvertWorkers(OfficeFactory& offices, int workers);

  /// Returns when every office has ended.
  ConvertOutcome Run(QList<ConvertJob>& jobs, const std::function<void(int)>& finished,
                     const std::function<void()>& tick) override;
  /// Stops the offices at once.
  void Stop() override;

  QString Via() const override { return QStringLiteral("offices"); }
  QString Description() const override;
  QString Unavailable(const QString& noOffice, int notTried, int total) const override;
  QString NotTriedWhy() const override { return QStringLiteral("no office could be started"); }

  /// What each file's conversion writes, and where a result may go (`plan` outlives the
  /// workers' runs).
  void SetPageOptions(PageOptions options) { m_pageOptions = std::move(options); }
  void SetOutputPlan(OutputPlan& plan) {
    m_plan = std::shared_ptr<OutputPlan>(std::shared_ptr<OutputPlan>(), &plan);
  }
  /// Called from the worker threads with a line for every office call and its duration.
  void SetCallLog(std::function<void(const QString&)> log) { m_callLog = std::move(log); }

 private:
  OfficeFactory& m_factory;
  int m_workers;
  std::atomic<bool> m_stopping{false};
  std::mutex m_poolMutex;
  OfficePool* m_pool = nullptr;  // under m_poolMutex, while Run goes on
  PageOptions m_pageOptions;
  std::shared_ptr<OutputPlan> m_plan = std::make_shared<OutputPlan>();
  std::function<void(const QString&)> m_callLog;
};

}  // namespace tessaly
