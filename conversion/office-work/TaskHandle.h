#pragma once

#include <QString>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace tessaly {

class OfficePool;

/// How one task of a pool went.
struct TaskReport {
  enum class Outcome {
    /// It ran: `error` is empty when it succeeded, else what it failed with.
    Ran,
    /// It never ran, or the pool was cancelled while it ran and it failed: it had no chance.
    Stopped,
    /// It never ran: no office could be started for it (OfficePool::NoOffice says why).
    NoOffice,
  };
  Outcome outcome = Outcome::Ran;
  QString error;
  double seconds = 0;
};

/// A task submitted to an OfficePool: its requester waits on it, or gives it up. Copies
/// share the task. Wait and Report from any thread; Abandon while the pool lives.
class TaskHandle {
 public:
  /// Hears the task's report once, on the thread that finished it (a worker's, or the one
  /// that submits, cancels or shuts down); must not call back into the pool, nor wait.
  using Done = std::function<void(const TaskReport&)>;
  /// What Abandon found of the task.
  enum class Abandoned { Queued, Running, Reported };

  TaskHandle() = default;

  /// Waits up to `wait` for the report; whether it came.
  bool Wait(std::chrono::milliseconds wait) const;
  /// Waits for the report, however long the task takes.
  void Wait() const;
  /// The report, once it came.
  std::optional<TaskReport> Report() const;
  /// Gives the task up, and its Done is not called any more: a task still waiting leaves
  /// the queue (reported as stopped), one under way is asked to stop after the office call
  /// it is in.
  Abandoned Abandon();

 private:
  friend class OfficePool;
  struct State;
  TaskHandle(std::shared_ptr<State> state, OfficePool* pool)
      : m_state(std::move(state)), m_pool(pool) {}

  std::shared_ptr<State> m_state;
  OfficePool* m_pool = nullptr;
};

// What the pool and the handles share of one task.
struct TaskHandle::State {
  explicit State(quint64 taskId, Done whenDone) : id(taskId), done(std::move(whenDone)) {}
  /// The first report settles the task and is told to Done; later ones are ignored.
  void Settle(const TaskReport& settled);

  const quint64 id;
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::optional<TaskReport> report;  // under mutex
  Done done;                         // under mutex; emptied once called or given up
};

}  // namespace tessaly
