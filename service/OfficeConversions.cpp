/*
 * Runs conversions on a shared OfficePool, made at construction and replaced by CurrentPool when
 * none of its offices could start and five seconds have passed since it was made. Start submits a
 * DocumentTask whose report callback turns the result into a ConversionAnswer through AnswerOf,
 * which also counts successes and failures under m_mutex. The returned Handle holds the pool so a
 * client that leaves can abandon its task. Stop cancels the pool and prevents new ones; the
 * destructor shuts down whichever pool remains.
 */
#include "service/OfficeConversions.h"

#include "conversion/office-work/DocumentTask.h"

namespace tessaly {

namespace {

// How long a pool whose offices could not be started answers so before a new one tries.
constexpr auto kRetryNoOffice = std::chrono::seconds(5);

// Document errors and out-of-memory both become Refused, as does any cause not listed.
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

class OfficeConversions::Handle : public ConversionHandle {
 public:
  Handle(std::shared_ptr<OfficePool> pool, TaskHandle task)
      : m_pool(std::move(pool)), m_task(std::move(task)) {}
  Given GiveUp() override {
    // A handle made while shutting down has no pool and no task, so there is nothing to give up.
    if (!m_pool) return Given::Done;
    switch (m_task.Abandon()) {
      case TaskHandle::Abandoned::Queued:
        return Given::Queued;
      case TaskHandle::Abandoned::Running:
        return Given::Converting;
      case TaskHandle::Abandoned::Reported:
        // Reported means the answer was already given, so giving up changes nothing.
        break;
    }
    return Given::Done;
  }

 private:
  std::shared_ptr<OfficePool> m_pool;  // kept while the task may be given up
  TaskHandle m_task;
};

OfficeConversions::OfficeConversions(OfficeFactory& offices, int jobs, CallLog callLog)
    : m_offices(offices), m_jobs(std::max(1, jobs)), m_callLog(std::move(callLog)) {
  // The offices start now, so that the first request finds them running.
  CurrentPool();
}

OfficeConversions::~OfficeConversions() {
  // The pool is moved out under the lock and shut down after the lock is released, so a report
  // arriving during shutdown can still take m_mutex in AnswerOf.
  std::shared_ptr<OfficePool> pool;
  {
    std::lock_guard lock(m_mutex);
    pool = std::move(m_pool);
  }
  // Each office is shut down in order.
  if (pool) pool->Shutdown();
}

std::shared_ptr<OfficePool> OfficeConversions::CurrentPool() {
  std::lock_guard lock(m_mutex);
  const auto now = std::chrono::steady_clock::now();
  // After Stop no pool is made and the current one, possibly null, is returned. Example: a pool
  // made at t=0 that started no office is kept by a call at t=3 s and replaced by one at t=6 s.
  if (!m_stopped &&
      (!m_pool || (m_pool->CurrentStatus().workers == 0 && now - m_poolMade >= kRetryNoOffice))) {
    m_pool = std::make_shared<OfficePool>(m_offices, m_jobs,
                                          OfficePool::Options{.keepWarm = true, .spare = true});
    m_poolMade = now;
  }
  return m_pool;
}

std::shared_ptr<ConversionHandle> OfficeConversions::Start(const ConversionTask& task, Done done) {
  const std::shared_ptr<OfficePool> pool = CurrentPool();
  // A null pool means Stop or the destructor came first; done is then called at once, before Start
  // returns, with only an error set.
  if (!pool) {
    ConversionAnswer answer;
    answer.error = QStringLiteral("the service is shutting down");
    done(answer);
    return std::make_shared<Handle>(nullptr, TaskHandle());
  }
  DocumentTask document{task.source, task.output, task.pages, task.plan, {}};
  if (m_callLog) {
    // The request id is captured by value so each logged call names the request it serves.
    document.callLog = [log = m_callLog, id = task.requestId](const QString& line) {
      log(line, id);
    };
  }
  OfficePool& offices = *pool;
  TaskHandle handle =
      SubmitDocument(offices, std::move(document),
                     [this, &offices, done = std::move(done)](const DocumentResult& result) {
                       done(AnswerOf(offices, result));
                     });
  return std::make_shared<Handle>(pool, std::move(handle));
}

ConversionAnswer OfficeConversions::AnswerOf(const OfficePool& pool, const DocumentResult& result) {
  const TaskReport& report = result.report;
  ConversionAnswer answer;
  answer.seconds = report.seconds;
  switch (report.outcome) {
    // Stopped and NoOffice return before the lock, so neither counts as converted or failed.
    case TaskReport::Outcome::Stopped:
      answer.outcome = ConversionAnswer::Outcome::Stopped;
      answer.error = QStringLiteral("the service is shutting down");
      return answer;
    case TaskReport::Outcome::NoOffice:
      answer.outcome = ConversionAnswer::Outcome::NoOffice;
      answer.error = QStringLiteral("no office could be started: %1").arg(pool.NoOffice());
      return answer;
    case TaskReport::Outcome::Ran:
      break;
  }
  std::lock_guard lock(m_mutex);
  // An empty error means the office produced output; upToDate then selects UpToDate over
  // Converted.
  if (report.error.isEmpty()) {
    ++m_converted;
    answer.outcome = result.pages.upToDate ? ConversionAnswer::Outcome::UpToDate
                                           : ConversionAnswer::Outcome::Converted;
    answer.pages = result.pages.pages;
  } else {
    ++m_failed;
    answer.outcome = OutcomeOf(result.cause);
    answer.error = report.error;
  }
  return answer;
}

OfficeCounts OfficeConversions::Counts() {
  OfficeCounts counts;
  // Asking is a reason to try again when no office could be started: a load balancer that
  // sends nothing to a service that is not ready would otherwise never see it recover.
  const std::shared_ptr<OfficePool> pool = CurrentPool();
  {
    std::lock_guard lock(m_mutex);
    counts.converted = m_converted;
    counts.failed = m_failed;
  }
  if (!pool) return counts;
  const OfficePool::Status status = pool->CurrentStatus();
  counts.up = status.officesUp;
  counts.busy = status.busy;
  counts.queued = status.queued;
  // canStart mirrors whether the pool has any worker; the start failure text is filled in only
  // when it has none.
  counts.canStart = status.workers > 0;
  if (!counts.canStart) counts.startFailure = pool->NoOffice();
  return counts;
}

void OfficeConversions::Stop() {
  std::shared_ptr<OfficePool> pool;
  {
    std::lock_guard lock(m_mutex);
    m_stopped = true;
    pool = m_pool;
  }
  if (pool) pool->Cancel();
}

}  // namespace tessaly
