#include "service/OfficeConversions.h"

#include <QFileInfo>

#include "conversion/ExportRecipe.h"
#include "conversion/TimedOffice.h"

namespace tessaly {

namespace {

// How long a pool whose offices could not be started answers so before a new one tries.
constexpr auto kRetryNoOffice = std::chrono::seconds(5);

// One document through the command line's export recipe, remembering what failed.
class ServiceTask : public OfficeTask {
 public:
  ServiceTask(ConversionTask task, const OfficeConversions::CallLog& callLog)
      : m_task(std::move(task)), m_callLog(callLog) {}

  void Run(Office& office) override {
    const ExportRecipe recipe(m_task.pages, m_task.plan.get());
    try {
      if (!m_callLog) {
        pages = recipe.Convert(office.Export(), m_task.source, m_task.output);
        return;
      }
      TimedOffice timed(office.Export(),
                        [this](const QString& line) { m_callLog(line, m_task.requestId); });
      timed.SetSubject(QFileInfo(m_task.source).fileName());
      pages = recipe.Convert(timed, m_task.source, m_task.output);
    } catch (const OfficeError& failure) {
      cause = failure.WhatFailed();
      throw;
    }
  }

  ExportedPages pages;
  OfficeError::Cause cause = OfficeError::Cause::Document;

 private:
  ConversionTask m_task;
  const OfficeConversions::CallLog& m_callLog;
};

ConversionAnswer::Outcome OutcomeOf(OfficeError::Cause cause) {
  switch (cause) {
    case OfficeError::Cause::TimedOut:
      return ConversionAnswer::Outcome::TimedOut;
    case OfficeError::Cause::OfficeEnded:
      return ConversionAnswer::Outcome::OfficeEnded;
    case OfficeError::Cause::Document:
    case OfficeError::Cause::OutOfMemory:
      break;
  }
  return ConversionAnswer::Outcome::Refused;
}

}  // namespace

// A pool with the reports of its tasks, which the requests waiting for them pick up.
struct OfficeConversions::Pool {
  explicit Pool(OfficeFactory& offices, int jobs)
      : pool(offices, jobs, {.keepWarm = true, .onReport = [this](const TaskReport& report) {
                               {
                                 std::lock_guard lock(mutex);
                                 reports[report.id] = report;
                               }
                               arrived.notify_all();
                             }}) {}

  TaskReport Wait(quint64 id) {
    std::unique_lock lock(mutex);
    // Every task is reported exactly once, at the latest when the pool is cancelled.
    arrived.wait(lock, [&] { return reports.count(id) > 0; });
    TaskReport report = reports[id];
    reports.erase(id);
    return report;
  }

  std::mutex mutex;
  std::condition_variable arrived;
  std::map<quint64, TaskReport> reports;
  // Last: it reports into the members above until it has shut down.
  OfficePool pool;
};

OfficeConversions::OfficeConversions(OfficeFactory& offices, int jobs, CallLog callLog)
    : m_offices(offices), m_jobs(std::max(1, jobs)), m_callLog(std::move(callLog)) {
  // The offices start now, so that the first request finds them running.
  CurrentPool();
}

OfficeConversions::~OfficeConversions() {
  std::shared_ptr<Pool> pool;
  {
    std::lock_guard lock(m_mutex);
    pool = std::move(m_pool);
  }
  // Each office is shut down in order.
  if (pool) pool->pool.Shutdown();
}

std::shared_ptr<OfficeConversions::Pool> OfficeConversions::CurrentPool() {
  std::lock_guard lock(m_mutex);
  const auto now = std::chrono::steady_clock::now();
  if (!m_stopped && (!m_pool || (m_pool->pool.CurrentStatus().workers == 0 &&
                                 now - m_poolMade >= kRetryNoOffice))) {
    m_pool = std::make_shared<Pool>(m_offices, m_jobs);
    m_poolMade = now;
  }
  return m_pool;
}

ConversionAnswer OfficeConversions::Convert(const ConversionTask& task) {
  ConversionAnswer answer;
  const std::shared_ptr<Pool> pool = CurrentPool();
  if (!pool) {
    answer.error = QStringLiteral("the service is shutting down");
    return answer;
  }
  const auto work = std::make_shared<ServiceTask>(task, m_callLog);
  const TaskReport report = pool->Wait(pool->pool.Submit(work));
  answer.seconds = report.seconds;
  switch (report.outcome) {
    case TaskReport::Outcome::Stopped:
      answer.outcome = ConversionAnswer::Outcome::Stopped;
      answer.error = QStringLiteral("the service is shutting down");
      return answer;
    case TaskReport::Outcome::NoOffice:
      answer.outcome = ConversionAnswer::Outcome::NoOffice;
      answer.error = QStringLiteral("no office could be started: %1").arg(pool->pool.NoOffice());
      return answer;
    case TaskReport::Outcome::Ran:
      break;
  }
  std::lock_guard lock(m_mutex);
  if (report.error.isEmpty()) {
    ++m_converted;
    answer.outcome = work->pages.upToDate ? ConversionAnswer::Outcome::UpToDate
                                          : ConversionAnswer::Outcome::Converted;
    answer.pages = work->pages.pages;
  } else {
    ++m_failed;
    answer.outcome = OutcomeOf(work->cause);
    answer.error = report.error;
  }
  return answer;
}

OfficeCounts OfficeConversions::Counts() {
  OfficeCounts counts;
  // Asking is a reason to try again when no office could be started: a load balancer that
  // sends nothing to a service that is not ready would otherwise never see it recover.
  const std::shared_ptr<Pool> pool = CurrentPool();
  {
    std::lock_guard lock(m_mutex);
    counts.converted = m_converted;
    counts.failed = m_failed;
  }
  if (!pool) return counts;
  const OfficePool::Status status = pool->pool.CurrentStatus();
  counts.up = status.officesUp;
  counts.busy = status.busy;
  counts.queued = status.queued;
  counts.canStart = status.workers > 0;
  if (!counts.canStart) counts.startFailure = pool->pool.NoOffice();
  return counts;
}

void OfficeConversions::Stop() {
  std::shared_ptr<Pool> pool;
  {
    std::lock_guard lock(m_mutex);
    m_stopped = true;
    pool = m_pool;
  }
  if (pool) pool->pool.Cancel();
}

}  // namespace tessaly
