#pragma once

#include <QObject>
#include <QThread>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "conversion/BatchRun.h"
#include "conversion/RunRelay.h"

namespace tessaly {

/// The window's run on a thread that lives as long as the window and makes every call
/// into the office: the office it starts belongs to that thread and dies with it. The
/// window stays responsive meanwhile; the run reaches it through a RunRelay.
class BatchRunWorker : public QObject {
  Q_OBJECT

 public:
  /// What the worker does to the office at the end, on its own thread (`shutDown`), and,
  /// from the window's thread, to an office call that keeps the run from ending (`abort`).
  struct OfficeControl {
    std::function<void()> shutDown;
    std::function<void()> abort;
  };

  /// `view`, `messages`, `applicationTitle` and `mayShowBox` are used on the thread that
  /// makes the worker, `office` on the worker's thread only.
  BatchRunWorker(BatchRunView& view, Messages& messages, OfficeAutomation& office,
                 OfficeControl control, std::function<QString()> applicationTitle,
                 std::function<bool()> mayShowBox = {});
  /// Cancels and shuts down, as CancelAndShutDown.
  ~BatchRunWorker() override;

  /// "Start Converting To HTML": the run begins on the worker, after `prepare` has run
  /// there. Ignored while a run goes on or after the shutdown.
  void Start(std::function<void()> prepare = {});
  /// From Start until `finished`.
  bool Running() const { return m_running; }
  /// Runs `call` on the worker's thread and waits for it; rethrows what it raised there.
  /// Not while a run goes on: the run may be waiting for the caller's thread.
  void OnOfficeThread(const std::function<void()>& call);
  /// Stops the run after the office call it is in (stopping the office when that call
  /// does not end within a few seconds), shuts the office down and ends the thread.
  /// The run shows nothing more. Safe to call again.
  void CancelAndShutDown();

  /// For tests: how long the call under way may take once the run is cancelled.
  void SetAbortGrace(std::chrono::milliseconds grace) { m_abortGrace = grace; }

 signals:
  /// On the window's thread, once a run has ended.
  void finished();

 private:
  bool WaitUntilIdle(std::chrono::milliseconds limit);

  RunRelay m_relay;
  BatchRun m_run;
  OfficeControl m_control;
  QThread m_thread;
  // Lives on m_thread: what is queued to it runs there.
  QObject* m_context = nullptr;
  std::mutex m_mutex;
  std::condition_variable m_idle;
  bool m_working = false;  // under m_mutex
  bool m_running = false;
  bool m_shutDown = false;
  std::chrono::milliseconds m_abortGrace{3000};
};

}  // namespace tessaly
