/*
 * Runs a set of OfficeWorker threads over one queue of tasks, with the nested Source as the
 * workers' only way into the pool's state. Submit queues a task under m_mutex. Source::Next moves
 * it to m_running for a worker, and Ran, GiveBack and Ended take it out again and produce reports.
 * Every change notifies m_changed, on which all waits rest. Reports are gathered under the lock
 * but settled by Deliver after it is released. m_reported, counted against m_nextId, tells
 * WaitUntilSettled when all reports are in.
 */
#include "conversion/office-work/OfficePool.h"

#include <algorithm>

namespace tessaly {

namespace {

// How long a cancel waits for tasks whose offices were killed under them.
constexpr auto kAfterAbort = std::chrono::seconds(30);

}  // namespace

class OfficePool::Source : public OfficeWorker::Source {
 public:
  explicit Source(OfficePool& pool) : m_pool(pool) {}

  std::shared_ptr<OfficeTask> Next(OfficeWorker& worker, quint64* id) override {
    std::unique_lock lock(m_pool.m_mutex);
    // Wakes on cancel or close, or when a task is queued, fewer than m_taskLimit run, and this
    // worker is regular or a regular is away. With a limit of 2 and a spare, the spare takes work
    // only while m_regularsAway > 0.
    m_pool.m_changed.wait(lock, [&] {
      return m_pool.m_cancelled || m_pool.m_closing ||
             (!m_pool.m_queue.empty() && m_pool.m_running.size() < m_pool.m_taskLimit &&
              (!m_pool.IsSpare(worker) || m_pool.m_regularsAway > 0));
    });
    // The empty task tells the worker to stop asking.
    if (m_pool.m_cancelled || m_pool.m_closing) return {};
    Queued next = std::move(m_pool.m_queue.front());
    m_pool.m_queue.pop_front();
    *id = next.state->id;
    std::shared_ptr<OfficeTask> task = next.task;
    // Keyed by worker, so Ran and GiveBack find the task without its id.
    m_pool.m_running[&worker] = std::move(next);
    return task;
  }

  void Ran(OfficeWorker& worker, quint64, const QString& error, double seconds) override {
    TaskReport report{TaskReport::Outcome::Ran, error, seconds};
    State state;
    {
      std::lock_guard lock(m_pool.m_mutex);
      // at() requires that Next handed this worker a task.
      state = std::move(m_pool.m_running.at(&worker).state);
      m_pool.m_running.erase(&worker);
      // A task whose office was stopped under it did not have its chance.
      if (m_pool.m_cancelled && !error.isEmpty()) {
        report.outcome = TaskReport::Outcome::Stopped;
        report.error.clear();
      }
    }
    m_pool.m_changed.notify_all();
    // Settling happens after the lock is released, so a callback it reaches may call back into the
    // pool without locking the non-recursive mutex twice.
    m_pool.Deliver({{state, report}});
  }

  void GiveBack(OfficeWorker& worker, quint64, std::shared_ptr<OfficeTask>,
                const QString& why) override {
    Reports reports;
    {
      std::lock_guard lock(m_pool.m_mutex);
      Queued given = std::move(m_pool.m_running.at(&worker));
      m_pool.m_running.erase(&worker);
      // The most recent start failure becomes m_noOffice once the last worker ends.
      m_pool.m_lastStartFailure = why;
      if (m_pool.m_cancelled || m_pool.m_closing) {
        reports.push_back({given.state, {TaskReport::Outcome::Stopped, {}, 0}});
      } else {
        // At the front, the given-back task keeps its place ahead of tasks submitted after it.
        m_pool.m_queue.push_front(std::move(given));
      }
    }
    m_pool.m_changed.notify_all();
    m_pool.Deliver(reports);
  }

  void Ended(OfficeWorker& worker) override {
    Reports reports;
    {
      std::lock_guard lock(m_pool.m_mutex);
      // An ended regular stays counted as away for good, so the spare takes its share from then
      // on.
      if (!m_pool.IsSpare(worker)) ++m_pool.m_regularsAway;
      // Only the last worker to end drains the queue. Cancel and Shutdown have already drained it
      // themselves.
      if (--m_pool.m_alive == 0 && !m_pool.m_cancelled && !m_pool.m_closing) {
        m_pool.m_noOffice = m_pool.m_lastStartFailure;
        m_pool.DrainLocked(TaskReport::Outcome::NoOffice, reports);
      }
    }
    m_pool.m_changed.notify_all();
    m_pool.Deliver(reports);
  }

  bool BeginStart(OfficeWorker& worker) override {
    std::unique_lock lock(m_pool.m_mutex);
    if (!m_pool.m_oneStart) return true;
    // Away from its first wait for its turn: the spare stands in meanwhile.
    const bool regular = !m_pool.IsSpare(worker);
    if (regular) {
      // Counted as away before waiting, so the spare can take tasks while this worker waits for
      // its turn and starts.
      ++m_pool.m_regularsAway;
      m_pool.m_changed.notify_all();
    }
    m_pool.m_changed.wait(
        lock, [&] { return m_pool.m_cancelled || m_pool.m_closing || m_pool.m_starting == 0; });
    if (m_pool.m_cancelled || m_pool.m_closing) {
      // A refusal leaves m_regularsAway as it was before the call.
      if (regular) --m_pool.m_regularsAway;
      return false;
    }
    ++m_pool.m_starting;
    return true;
  }

  void EndStart(OfficeWorker& worker) override {
    {
      std::lock_guard lock(m_pool.m_mutex);
      if (!m_pool.m_oneStart) return;
      // Must pair with a BeginStart that returned true.
      --m_pool.m_starting;
      if (!m_pool.IsSpare(worker)) --m_pool.m_regularsAway;
    }
    m_pool.m_changed.notify_all();
  }

 private:
  OfficePool& m_pool;
};

OfficePool::OfficePool(OfficeFactory& factory, int workers, Options options)
    : m_options(std::move(options)), m_source(std::make_unique<Source>(*this)) {
  // More offices than free profiles would only fail to start.
  const int available = factory.Available();
  // Workers 4 with 3 available gives 3; with 0 available it still makes 1, whose start failure
  // then explains why.
  int count = std::max(1, std::min(workers, available));
  m_taskLimit = static_cast<size_t>(count);
  // The spare is added only when profiles remain: workers 4 with 5 available gives 5 workers and a
  // task limit of 4.
  if (m_options.keepWarm && m_options.spare && available > count) ++count;
  m_oneStart = m_options.keepWarm && m_options.spare;
  m_alive = count;
  for (int i = 0; i < count; ++i) {
    m_workers.push_back(std::make_unique<OfficeWorker>(factory, *m_source, m_options.keepWarm));
  }
  // Workers start only once the vector is complete, which IsSpare relies on.
  for (auto& worker : m_workers) worker->Start();
}

OfficePool::~OfficePool() { Shutdown(); }

bool OfficePool::IsSpare(const OfficeWorker& worker) const {
  // The workers beyond the task limit; the vector is complete before any worker starts.
  for (size_t i = 0; i < m_workers.size() && i < m_taskLimit; ++i) {
    if (m_workers[i].get() == &worker) return false;
  }
  return m_workers.size() > m_taskLimit;
}

TaskHandle OfficePool::Submit(std::shared_ptr<OfficeTask> task, TaskHandle::Done done) {
  Reports reports;
  State state;
  {
    std::lock_guard lock(m_mutex);
    // Ids start at 1, so m_nextId is also the number of tasks submitted.
    state = std::make_shared<TaskHandle::State>(++m_nextId, std::move(done));
    // These reports are delivered before Submit returns.
    if (m_cancelled || m_closing) {
      reports.push_back({state, {TaskReport::Outcome::Stopped, {}, 0}});
    } else if (m_alive == 0) {
      reports.push_back({state, {TaskReport::Outcome::NoOffice, {}, 0}});
    } else {
      m_queue.push_back({state, std::move(task)});
    }
  }
  m_changed.notify_all();
  Deliver(reports);
  return TaskHandle(state, this);
}

TaskHandle::Abandoned OfficePool::Abandon(quint64 id) {
  std::shared_ptr<OfficeTask> running;
  State given;
  {
    std::lock_guard lock(m_mutex);
    const auto queued = std::find_if(m_queue.begin(), m_queue.end(),
                                     [&](const Queued& q) { return q.state->id == id; });
    if (queued != m_queue.end()) {
      given = std::move(queued->state);
      m_queue.erase(queued);
    } else {
      for (const auto& [worker, under] : m_running) {
        // A running task stays in m_running; Ran or GiveBack reports it once its office call
        // fails.
        if (under.state->id == id) running = under.task;
      }
      // Neither queued nor running: it was already reported.
      if (!running) return TaskHandle::Abandoned::Reported;
    }
  }
  if (running) {
    running->Cancel();
    return TaskHandle::Abandoned::Running;
  }
  m_changed.notify_all();
  Deliver({{given, {TaskReport::Outcome::Stopped, {}, 0}}});
  return TaskHandle::Abandoned::Queued;
}

void OfficePool::DrainLocked(TaskReport::Outcome outcome, Reports& reports) {
  for (const Queued& queued : m_queue) reports.push_back({queued.state, {outcome, {}, 0}});
  m_queue.clear();
}

void OfficePool::Deliver(const Reports& reports) {
  if (reports.empty()) return;
  // m_reported rises only after each Settle, so WaitUntilSettled cannot return while a report is
  // still being settled.
  for (const auto& [state, report] : reports) state->Settle(report);
  {
    std::lock_guard lock(m_mutex);
    m_reported += reports.size();
  }
  m_changed.notify_all();
}

bool OfficePool::WaitUntilSettled(std::chrono::milliseconds wait) {
  std::unique_lock lock(m_mutex);
  // Equality holds once every id is reported, since each task is reported once.
  return m_changed.wait_for(lock, wait, [&] { return m_reported == m_nextId; });
}

void OfficePool::Cancel(std::chrono::milliseconds grace) {
  Reports reports;
  std::vector<std::shared_ptr<OfficeTask>> running;
  {
    std::lock_guard lock(m_mutex);
    // From here, Next returns nothing, Ran reports failed tasks as stopped, and GiveBack reports
    // instead of requeuing.
    m_cancelled = true;
    DrainLocked(TaskReport::Outcome::Stopped, reports);
    for (const auto& [worker, under] : m_running) running.push_back(under.task);
  }
  m_changed.notify_all();
  Deliver(reports);
  for (const auto& task : running) task->Cancel();
  std::unique_lock lock(m_mutex);
  // With the default grace of 0, the predicate is checked once and any task still running leads
  // straight to Abort.
  if (m_changed.wait_for(lock, grace, [&] { return m_running.empty(); })) return;
  // A call the office does not finish (a dialog of its own waiting for an answer, a hang)
  // would keep the tasks from ending: their offices are stopped under them.
  for (const auto& [worker, under] : m_running) worker->Abort();
  // Returns after kAfterAbort even if tasks are still running.
  m_changed.wait_for(lock, kAfterAbort, [&] { return m_running.empty(); });
}

void OfficePool::Shutdown() {
  Reports reports;
  {
    std::lock_guard lock(m_mutex);
    // Makes it idempotent, since the destructor calls it after an explicit Shutdown too.
    if (m_shutDown) return;
    m_shutDown = true;
    m_closing = true;
    DrainLocked(TaskReport::Outcome::Stopped, reports);
  }
  m_changed.notify_all();
  Deliver(reports);
  // Waiting without the lock, because the workers need the mutex to leave Next.
  for (auto& worker : m_workers) worker->Wait();
}

OfficePool::Status OfficePool::CurrentStatus() const {
  Status status;
  {
    std::lock_guard lock(m_mutex);
    status.workers = m_alive;
    status.busy = static_cast<int>(m_running.size());
    status.queued = static_cast<int>(m_queue.size());
  }
  // OfficeUp is read outside the lock, so officesUp may come from a slightly different moment than
  // the other counts.
  for (const auto& worker : m_workers) status.officesUp += worker->OfficeUp() ? 1 : 0;
  return status;
}

QString OfficePool::NoOffice() const {
  std::lock_guard lock(m_mutex);
  return m_noOffice;
}

}  // namespace tessaly
