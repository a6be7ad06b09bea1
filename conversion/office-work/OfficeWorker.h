#pragma once

#include <QString>
#include <QThread>
#include <atomic>
#include <memory>
#include <mutex>

#include "conversion/office-work/OfficeFactory.h"
#include "conversion/office-work/OfficeTask.h"

namespace tessaly {

/// A thread that owns one office: the office is made and started on that thread, and dies
/// with it (the system ends a child when the thread that started it ends). The worker
/// runs the tasks its source hands out, one at a time. Before a task that needs a running
/// office it has the office started, which replaces one that died (a crash, a timeout, its
/// memory allowance) or has converted its share of documents; one that cannot be started
/// makes the worker give the task back and stop. A warm worker also replaces its office
/// between tasks as soon as it is due (OfficeControl::RestartDue), once its source gives it
/// its turn to start one. At the end it shuts its office down in order.
class OfficeWorker {
 public:
  /// Where a worker's tasks come from and its reports go; called on the worker's thread.
  class Source {
   public:
    virtual ~Source() = default;
    /// The next task, waiting for one; empty when the worker is to end.
    virtual std::shared_ptr<OfficeTask> Next(OfficeWorker& worker, quint64* id) = 0;
    /// The task ran (and raised `error`, empty when none) in `seconds`.
    virtual void Ran(OfficeWorker& worker, quint64 id, const QString& error, double seconds) = 0;
    /// The task did not run, as the office could not be started for it (`why`); the
    /// worker stops.
    virtual void GiveBack(OfficeWorker& worker, quint64 id, std::shared_ptr<OfficeTask> task,
                          const QString& why) = 0;
    /// The worker has ended; its office is gone.
    virtual void Ended(OfficeWorker& worker) = 0;
    /// The worker is about to start (or replace) its office between tasks, waiting for its
    /// turn; false: it is to start none.
    virtual bool BeginStart(OfficeWorker&) { return true; }
    /// The start that BeginStart allowed has ended, started or not.
    virtual void EndStart(OfficeWorker&) {}
  };

  /// `warm`: the office starts with the worker, and after a task that lost it, so that a
  /// task never waits for a start. Otherwise it starts with the first task that needs it.
  OfficeWorker(OfficeFactory& factory, Source& source, bool warm);
  /// Waits for the thread, which ends once its source hands out no more tasks.
  ~OfficeWorker();
  OfficeWorker(const OfficeWorker&) = delete;
  OfficeWorker& operator=(const OfficeWorker&) = delete;

  void Start();
  /// Kills the office at once, from any thread: the call under way in it fails.
  void Abort();
  /// Whether an office of this worker runs now.
  bool OfficeUp() const;
  void Wait();

 private:
  void Work();
  void Take(Office* office);
  void Renew(OfficeControl& control);

  OfficeFactory& m_factory;
  Source& m_source;
  bool m_warm;
  std::unique_ptr<QThread> m_thread;
  mutable std::mutex m_mutex;
  Office* m_office = nullptr;  // under m_mutex: the office while it exists, for Abort
};

}  // namespace tessaly
