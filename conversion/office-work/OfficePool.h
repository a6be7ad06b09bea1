#pragma once

#include <QString>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "conversion/office-work/OfficeFactory.h"
#include "conversion/office-work/OfficeTask.h"
#include "conversion/office-work/OfficeWorker.h"
#include "conversion/office-work/TaskHandle.h"

namespace tessaly {

/// N office workers over one queue of tasks. Tasks may come at any time; the workers wait
/// for them with their offices (kept running with `keepWarm`). Every task submitted is
/// reported exactly once, as soon as it is done, to its handle. A worker whose office cannot be
/// started gives its task back to the others and stops; once none is left, the tasks waiting and
/// every later one are reported as having had no office.
class OfficePool {
 public:
  struct Options {
    /// The offices start with the pool and are replaced as soon as one is lost.
    bool keepWarm = false;
    /// With keepWarm: one office more than the workers asked for, while profiles allow.
    /// At most `workers` tasks run at once, so one office waits started: it takes the next
    /// task while another is restarted (after its share, past its memory bound, or after
    /// it died), and a document never waits for an office start. Only then: the same
    /// offices keep converting otherwise, warm. The offices start one at
    /// a time, the only start then competing with the conversions under way.
    bool spare = false;
  };

  /// At most `workers` workers, and no more than `factory` says offices are available
  /// (but at least one, whose failure then tells why).
  OfficePool(OfficeFactory& factory, int workers, Options options);
  OfficePool(OfficeFactory& factory, int workers) : OfficePool(factory, workers, Options{}) {}
  /// Shuts down.
  ~OfficePool();
  OfficePool(const OfficePool&) = delete;
  OfficePool& operator=(const OfficePool&) = delete;

  /// Queues `task`; `done` hears its report (see TaskHandle::Done), also when that comes
  /// before Submit returns.
  TaskHandle Submit(std::shared_ptr<OfficeTask> task, TaskHandle::Done done = {});
  /// Waits up to `wait` until every task submitted has been reported; whether it has.
  bool WaitUntilSettled(std::chrono::milliseconds wait);

  /// Hands out no more tasks (those waiting are reported as stopped) and asks the tasks
  /// under way to stop; their offices are killed once `grace` has passed without them
  /// ending. Returns once they have ended, or after a further bound. Any thread.
  void Cancel(std::chrono::milliseconds grace = std::chrono::milliseconds(0));
  /// Takes no more tasks, lets those under way finish, reports those waiting as stopped,
  /// and ends the workers, each shutting its office down in order. Not from a worker.
  void Shutdown();

  struct Status {
    int workers = 0;    // alive
    int officesUp = 0;  // running offices
    int busy = 0;       // workers with a task under way
    int queued = 0;     // tasks waiting
  };
  Status CurrentStatus() const;
  /// How many workers the pool has, alive or not.
  int Workers() const { return static_cast<int>(m_workers.size()); }
  /// Empty while a worker is left; then why the last office could not be started.
  QString NoOffice() const;

 private:
  friend class TaskHandle;
  class Source;
  using State = std::shared_ptr<TaskHandle::State>;
  struct Queued {
    State state;
    std::shared_ptr<OfficeTask> task;
  };
  using Reports = std::vector<std::pair<State, TaskReport>>;
  TaskHandle::Abandoned Abandon(quint64 id);
  // Whether `worker` is the spare: it takes a task only while a regular worker is away.
  bool IsSpare(const OfficeWorker& worker) const;
  void DrainLocked(TaskReport::Outcome outcome, Reports& reports);
  void Deliver(const Reports& reports);

  Options m_options;
  std::unique_ptr<Source> m_source;
  std::vector<std::unique_ptr<OfficeWorker>> m_workers;

  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  std::deque<Queued> m_queue;
  // The tasks under way, by the worker that runs them.
  std::map<OfficeWorker*, Queued> m_running;
  quint64 m_nextId = 0;
  quint64 m_reported = 0;
  int m_alive = 0;
  size_t m_taskLimit = 0;   // tasks that may run at once
  bool m_oneStart = false;  // offices start one at a time
  int m_starting = 0;       // offices starting now, when one at a time
  // Regular workers (not the spare) starting an office, waiting for their turn to, or
  // ended: the spare takes tasks only then, so that the same offices, warm, convert.
  int m_regularsAway = 0;
  bool m_cancelled = false;
  bool m_closing = false;
  bool m_shutDown = false;
  QString m_lastStartFailure;
  QString m_noOffice;
};

}  // namespace tessaly
