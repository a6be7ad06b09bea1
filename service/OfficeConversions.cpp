#include "service/OfficeConversions.h"

#include <QFileInfo>
#include <atomic>
#include <set>

#include "conversion/ExportRecipe.h"
#include "conversion/TimedOffice.h"

namespace tessaly {

namespace {

// How long a pool whose offices could not be started answers so before a new one tries.
constexpr auto kRetryNoOffice = std::chrono::seconds(5);

// The office's export calls until the task is given up: then the next call fails at once
// (closing a document still goes through, so the office keeps nothing of it).
class GivenUpExport : public OfficeExport {
 public:
  GivenUpExport(OfficeExport& office, const std::atomic<bool>& givenUp)
      : m_office(office), m_givenUp(givenUp) {}

  OfficeRef LoadFrameless(const QString& url,
                          const std::vector<PropertyValue>& loadProperties) override {
    Check();
    return m_office.LoadFrameless(url, loadProperties);
  }
  std::vector<SheetInfo> ListSheets(const OfficeRef& document) override {
    Check();
    return m_office.ListSheets(document);
  }
  void ShowSheets(const OfficeRef& document, const QStringList& shown,
                  const QStringList& hidden) override {
    Check();
    m_office.ShowSheets(document, shown, hidden);
  }
  int KeepPrintRanges(const OfficeRef& document) override {
    Check();
    return m_office.KeepPrintRanges(document);
  }
  int MendMergesOverHiddenLines(const OfficeRef& document) override {
    Check();
    return m_office.MendMergesOverHiddenLines(document);
  }
  std::vector<SheetTable> ReadTables(const OfficeRef& document, const QStringList& sheets,
                                     bool formulas) override {
    Check();
    return m_office.ReadTables(document, sheets, formulas);
  }
  QString DocumentLanguage(const OfficeRef& document) override {
    Check();
    return m_office.DocumentLanguage(document);
  }
  void Recalculate(const OfficeRef& document) override {
    Check();
    m_office.Recalculate(document);
  }
  void StoreToUrl(const OfficeRef& document, const QString& url,
                  const std::vector<PropertyValue>& properties) override {
    Check();
    m_office.StoreToUrl(document, url, properties);
  }
  void Close(const OfficeRef& document) override { m_office.Close(document); }

 private:
  void Check() const {
    if (m_givenUp.load()) throw OfficeError(QStringLiteral("the conversion was given up"));
  }

  OfficeExport& m_office;
  const std::atomic<bool>& m_givenUp;
};

}  // namespace

// One document through the command line's export recipe, remembering what failed.
class ServiceTask : public OfficeTask {
 public:
  ServiceTask(ConversionTask task, const OfficeConversions::CallLog& callLog)
      : m_task(std::move(task)), m_callLog(callLog) {}

  void Run(Office& office) override {
    const ExportRecipe recipe(m_task.pages, m_task.plan.get());
    GivenUpExport guarded(office.Export(), m_givenUp);
    try {
      if (!m_callLog) {
        pages = recipe.Convert(guarded, m_task.source, m_task.output);
        return;
      }
      TimedOffice timed(guarded,
                        [this](const QString& line) { m_callLog(line, m_task.requestId); });
      timed.SetSubject(QFileInfo(m_task.source).fileName());
      pages = recipe.Convert(timed, m_task.source, m_task.output);
    } catch (const OfficeError& failure) {
      cause = failure.WhatFailed();
      throw;
    }
  }

  void Cancel() override { m_givenUp = true; }

  ExportedPages pages;
  OfficeError::Cause cause = OfficeError::Cause::Document;

 private:
  ConversionTask m_task;
  const OfficeConversions::CallLog& m_callLog;
  std::atomic<bool> m_givenUp{false};
};

namespace {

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

// A pool and the requesters waiting for its tasks' reports.
struct OfficeConversions::Pool {
  struct Waiting {
    std::shared_ptr<ServiceTask> work;
    Done done;
  };

  Pool(OfficeConversions& owner, OfficeFactory& offices, int jobs)
      : owner(owner),
        pool(offices, jobs,
             {.keepWarm = true, .spare = true, .onReport = [this](const TaskReport& report) {
                Arrived(report);
              }}) {}

  // On the thread that finished the task: the requester hears of it there.
  void Arrived(const TaskReport& report) {
    Waiting entry;
    {
      std::lock_guard lock(mutex);
      const auto found = waiting.find(report.id);
      if (found == waiting.end()) {
        // Given up: nobody wants it. Else it came before its requester was entered.
        if (givenUp.erase(report.id) == 0) early[report.id] = report;
        return;
      }
      entry = std::move(found->second);
      waiting.erase(found);
    }
    entry.done(owner.AnswerOf(*this, report, *entry.work));
  }

  quint64 Submit(Waiting entry) {
    const quint64 id = pool.Submit(entry.work);
    std::unique_lock lock(mutex);
    const auto found = early.find(id);
    if (found == early.end()) {
      waiting[id] = std::move(entry);
      return id;
    }
    const TaskReport report = found->second;
    early.erase(found);
    lock.unlock();
    entry.done(owner.AnswerOf(*this, report, *entry.work));
    return id;
  }

  ConversionHandle::Given GiveUp(quint64 id) {
    {
      std::lock_guard lock(mutex);
      if (waiting.erase(id) == 0) return ConversionHandle::Given::Done;
      givenUp.insert(id);
    }
    switch (pool.Abandon(id)) {
      case OfficePool::Abandoned::Queued:
        return ConversionHandle::Given::Queued;
      case OfficePool::Abandoned::Running:
      case OfficePool::Abandoned::Reported:
        break;
    }
    return ConversionHandle::Given::Converting;
  }

  OfficeConversions& owner;
  std::mutex mutex;
  std::map<quint64, Waiting> waiting;
  std::map<quint64, TaskReport> early;
  std::set<quint64> givenUp;
  // Last: it reports into the members above until it has shut down.
  OfficePool pool;
};

class OfficeConversions::Handle : public ConversionHandle {
 public:
  Handle(std::shared_ptr<Pool> pool, quint64 id) : m_pool(std::move(pool)), m_id(id) {}
  Given GiveUp() override { return m_pool ? m_pool->GiveUp(m_id) : Given::Done; }

 private:
  std::shared_ptr<Pool> m_pool;
  quint64 m_id;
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
    m_pool = std::make_shared<Pool>(*this, m_offices, m_jobs);
    m_poolMade = now;
  }
  return m_pool;
}

std::shared_ptr<ConversionHandle> OfficeConversions::Start(const ConversionTask& task, Done done) {
  const std::shared_ptr<Pool> pool = CurrentPool();
  if (!pool) {
    ConversionAnswer answer;
    answer.error = QStringLiteral("the service is shutting down");
    done(answer);
    return std::make_shared<Handle>(nullptr, 0);
  }
  const quint64 id =
      pool->Submit({std::make_shared<ServiceTask>(task, m_callLog), std::move(done)});
  return std::make_shared<Handle>(pool, id);
}

ConversionAnswer OfficeConversions::AnswerOf(Pool& pool, const TaskReport& report,
                                             const ServiceTask& work) {
  ConversionAnswer answer;
  answer.seconds = report.seconds;
  switch (report.outcome) {
    case TaskReport::Outcome::Stopped:
      answer.outcome = ConversionAnswer::Outcome::Stopped;
      answer.error = QStringLiteral("the service is shutting down");
      return answer;
    case TaskReport::Outcome::NoOffice:
      answer.outcome = ConversionAnswer::Outcome::NoOffice;
      answer.error = QStringLiteral("no office could be started: %1").arg(pool.pool.NoOffice());
      return answer;
    case TaskReport::Outcome::Ran:
      break;
  }
  std::lock_guard lock(m_mutex);
  if (report.error.isEmpty()) {
    ++m_converted;
    answer.outcome = work.pages.upToDate ? ConversionAnswer::Outcome::UpToDate
                                         : ConversionAnswer::Outcome::Converted;
    answer.pages = work.pages.pages;
  } else {
    ++m_failed;
    answer.outcome = OutcomeOf(work.cause);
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
