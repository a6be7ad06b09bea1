/*
 * Runs office tasks on a set of OfficeWorker threads that pull from one shared queue through the
 * nested Source, which the workers call back into as tasks start, end or are handed back. The
 * queue, the maps of running tasks, the counters and the cancel and close flags are guarded by
 * m_mutex, and m_changed is notified after each change so that every waiting side looks again.
 * Reports go to onReport when it is set, otherwise into m_reports for TakeReports, and m_reported
 * counted against m_nextId tells when every submitted id has been answered. With keepWarm and
 * spare, one extra worker stands in while a regular one is away, and offices start one at a time.
 */
#include "conversion/OfficePool.h"

#include <algorithm>

namespace tessaly {

namespace {

// How long a cancel waits for tasks whose offices were killed under them.
constexpr auto kAfterAbort = std::chrono::seconds(30);

}  // namespace

class OfficePool::Source : public OfficeWorker::Source {
 public:
  explicit Source(OfficePool& pool) : m_pool(pool) {}

  // Blocks until the pool stops or a task can run: the queue is not empty, fewer than m_taskLimit
  // tasks run, and the worker is regular or some regular worker is away starting or ended. An
  // empty pointer tells the worker to end. The task is entered in both maps under the worker so
  // that Abandon and Cancel can find it.
  std::shared_ptr<OfficeTask> Next(OfficeWorker& worker, quint64* id) override {
    std::unique_lock lock(m_pool.m_mutex);
    m_pool.m_changed.wait(lock, [&] {
      return m_pool.m_cancelled || m_pool.m_closing ||
             (!m_pool.m_queue.empty() && m_pool.m_running.size() < m_pool.m_taskLimit &&
              (!m_pool.IsSpare(worker) || m_pool.m_regularsAway > 0));
    });
    if (m_pool.m_cancelled || m_pool.m_closing) return {};
    Queued next = std::move(m_pool.m_queue.front());
    m_pool.m_queue.pop_front();
    *id = next.id;
    m_pool.m_running[&worker] = next.task;
    m_pool.m_runningIds[&worker] = next.id;
    return std::move(next.task);
  }

  void Ran(OfficeWorker& worker, quint64 id, const QString& error, double seconds) override {
    TaskReport report{id, TaskReport::Outcome::Ran, error, seconds};
    {
      std::lock_guard lock(m_pool.m_mutex);
      m_pool.m_running.erase(&worker);
      m_pool.m_runningIds.erase(&worker);
      // A task whose office was stopped under it did not have its chance.
      if (m_pool.m_cancelled && !error.isEmpty()) {
        report.outcome = TaskReport::Outcome::Stopped;
        report.error.clear();
      }
    }
    m_pool.m_changed.notify_all();
    m_pool.Deliver({report});
  }

  // Called when the worker could not start its office: the task goes back to the front of the
  // queue with its id, so it runs next, unless the pool is stopping, when it is reported Stopped;
  // `why` is kept for the NoOffice text in case every worker ends.
  void GiveBack(OfficeWorker& worker, quint64 id, std::shared_ptr<OfficeTask> task,
                const QString& why) override {
    std::vector<TaskReport> reports;
    {
      std::lock_guard lock(m_pool.m_mutex);
      m_pool.m_running.erase(&worker);
      m_pool.m_runningIds.erase(&worker);
      m_pool.m_lastStartFailure = why;
      if (m_pool.m_cancelled || m_pool.m_closing) {
        reports.push_back({id, TaskReport::Outcome::Stopped, {}, 0});
      } else {
        m_pool.m_queue.push_front({id, std::move(task)});
      }
    }
    m_pool.m_changed.notify_all();
    m_pool.Deliver(reports);
  }

  // An ended regular worker counts as away for good, letting the spare take its share. When the
  // last worker ends outside a cancel or shutdown, every queued task is reported NoOffice: two
  // workers that both fail to start hand their task back and end, and the second end drains it.
  void Ended(OfficeWorker& worker) override {
    std::vector<TaskReport> reports;
    {
      std::lock_guard lock(m_pool.m_mutex);
      if (!m_pool.IsSpare(worker)) ++m_pool.m_regularsAway;
      if (--m_pool.m_alive == 0 && !m_pool.m_cancelled && !m_pool.m_closing) {
        m_pool.m_noOffice = m_pool.m_lastStartFailure;
        m_pool.DrainLocked(TaskReport::Outcome::NoOffice, reports);
      }
    }
    m_pool.m_changed.notify_all();
    m_pool.Deliver(reports);
  }

  // Without m_oneStart starts are not held back. Otherwise the worker waits until no other office
  // is starting, so offices start one at a time, and gets false if the pool stops meanwhile; a
  // regular worker counts as away for the wait and the start.
  bool BeginStart(OfficeWorker& worker) override {
    std::unique_lock lock(m_pool.m_mutex);
    if (!m_pool.m_oneStart) return true;
    // Away from its first wait for its turn: the spare stands in meanwhile.
    const bool regular = !m_pool.IsSpare(worker);
    if (regular) {
      ++m_pool.m_regularsAway;
      m_pool.m_changed.notify_all();
    }
    m_pool.m_changed.wait(
        lock, [&] { return m_pool.m_cancelled || m_pool.m_closing || m_pool.m_starting == 0; });
    if (m_pool.m_cancelled || m_pool.m_closing) {
      if (regular) --m_pool.m_regularsAway;
      return false;
    }
    ++m_pool.m_starting;
    return true;
  }

  // Undoes BeginStart's counts and wakes the next starter and the spare.
  void EndStart(OfficeWorker& worker) override {
    {
      std::lock_guard lock(m_pool.m_mutex);
      if (!m_pool.m_oneStart) return;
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
  // Worked: 4 workers asked with 3 free profiles gives 3, and 0 asked still gives 1. With keepWarm
  // and spare, 4 asked with 5 free profiles gives 4 regular workers and a fifth as spare, while
  // m_taskLimit stays 4.
  int count = std::max(1, std::min(workers, available));
  m_taskLimit = static_cast<size_t>(count);
  if (m_options.keepWarm && m_options.spare && available > count) ++count;
  m_oneStart = m_options.keepWarm && m_options.spare;
  m_alive = count;
  for (int i = 0; i < count; ++i) {
    m_workers.push_back(std::make_unique<OfficeWorker>(factory, *m_source, m_options.keepWarm));
  }
  // Started only after the vector is full, as IsSpare reads m_workers without the mutex.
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

// Every call takes a new id, also when the task is refused at once as Stopped or NoOffice, so that
// m_reported can reach m_nextId.
quint64 OfficePool::Submit(std::shared_ptr<OfficeTask> task) {
  std::vector<TaskReport> reports;
  quint64 id = 0;
  {
    std::lock_guard lock(m_mutex);
    id = ++m_nextId;
    if (m_cancelled || m_closing) {
      reports.push_back({id, TaskReport::Outcome::Stopped, {}, 0});
    } else if (m_alive == 0) {
      reports.push_back({id, TaskReport::Outcome::NoOffice, {}, 0});
    } else {
      m_queue.push_back({id, std::move(task)});
    }
  }
  m_changed.notify_all();
  Deliver(reports);
  return id;
}

// A queued task is removed and reported Stopped here; a running one is only asked to cancel,
// outside the lock, and its report comes later through Ran; an id found in neither place was
// already reported or never issued.
OfficePool::Abandoned OfficePool::Abandon(quint64 id) {
  std::shared_ptr<OfficeTask> running;
  {
    std::lock_guard lock(m_mutex);
    const auto queued =
        std::find_if(m_queue.begin(), m_queue.end(), [&](const Queued& q) { return q.id == id; });
    const bool waiting = queued != m_queue.end();
    if (waiting) {
      m_queue.erase(queued);
    } else {
      for (const auto& [worker, runningId] : m_runningIds) {
        if (runningId == id) running = m_running[worker];
      }
      if (!running) return Abandoned::Reported;
    }
  }
  if (running) {
    running->Cancel();
    return Abandoned::Running;
  }
  m_changed.notify_all();
  Deliver({{id, TaskReport::Outcome::Stopped, {}, 0}});
  return Abandoned::Queued;
}

// The caller holds m_mutex; the reports are delivered after it is released.
void OfficePool::DrainLocked(TaskReport::Outcome outcome, std::vector<TaskReport>& reports) {
  for (const Queued& queued : m_queue) reports.push_back({queued.id, outcome, {}, 0});
  m_queue.clear();
}

// onReport runs without the mutex held, and the count is raised only after it, so WaitUntilSettled
// returns once each report has been handed over.
void OfficePool::Deliver(const std::vector<TaskReport>& reports) {
  if (reports.empty()) return;
  if (m_options.onReport) {
    for (const TaskReport& report : reports) m_options.onReport(report);
  }
  {
    std::lock_guard lock(m_mutex);
    if (!m_options.onReport) m_reports.insert(m_reports.end(), reports.begin(), reports.end());
    m_reported += reports.size();
  }
  m_changed.notify_all();
}

// Returns as soon as a stored report exists or every id has been reported, else after `wait`,
// possibly empty. With onReport set nothing is stored, so this only waits.
std::vector<TaskReport> OfficePool::TakeReports(std::chrono::milliseconds wait) {
  std::unique_lock lock(m_mutex);
  m_changed.wait_for(lock, wait, [&] { return !m_reports.empty() || m_reported == m_nextId; });
  std::vector<TaskReport> taken(m_reports.begin(), m_reports.end());
  m_reports.clear();
  return taken;
}

// True when each id issued so far has its report.
bool OfficePool::WaitUntilSettled(std::chrono::milliseconds wait) {
  std::unique_lock lock(m_mutex);
  return m_changed.wait_for(lock, wait, [&] { return m_reported == m_nextId; });
}

// Queued tasks are reported Stopped at once; running tasks are asked to cancel and get `grace` to
// finish, and Ran reports those that fail under the cancel as Stopped. The flag stays set, so
// later submits are refused.
void OfficePool::Cancel(std::chrono::milliseconds grace) {
  std::vector<TaskReport> reports;
  std::vector<std::shared_ptr<OfficeTask>> running;
  {
    std::lock_guard lock(m_mutex);
    m_cancelled = true;
    DrainLocked(TaskReport::Outcome::Stopped, reports);
    for (const auto& [worker, task] : m_running) running.push_back(task);
  }
  m_changed.notify_all();
  Deliver(reports);
  for (const auto& task : running) task->Cancel();
  std::unique_lock lock(m_mutex);
  if (m_changed.wait_for(lock, grace, [&] { return m_running.empty(); })) return;
  // A call the office does not finish (a dialog of its own waiting for an answer, a hang)
  // would keep the tasks from ending: their offices are stopped under them.
  for (const auto& [worker, task] : m_running) worker->Abort();
  m_changed.wait_for(lock, kAfterAbort, [&] { return m_running.empty(); });
}

// Runs once, also from the destructor. Closing wakes every waiting worker with an empty task;
// running tasks are not cancelled here.
void OfficePool::Shutdown() {
  std::vector<TaskReport> reports;
  {
    std::lock_guard lock(m_mutex);
    if (m_shutDown) return;
    m_shutDown = true;
    m_closing = true;
    DrainLocked(TaskReport::Outcome::Stopped, reports);
  }
  m_changed.notify_all();
  Deliver(reports);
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
  // Asked of each worker outside the lock, so officesUp need not match the counts taken above.
  for (const auto& worker : m_workers) status.officesUp += worker->OfficeUp() ? 1 : 0;
  return status;
}

// Empty until every worker has ended outside a cancel or shutdown.
QString OfficePool::NoOffice() const {
  std::lock_guard lock(m_mutex);
  return m_noOffice;
}

}  // namespace tessaly
