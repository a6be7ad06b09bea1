#pragma once

#include <QObject>
#include <chrono>
#include <functional>

#include "conversion/office-work/OfficePool.h"
#include "conversion/window/BatchRun.h"
#include "conversion/window/RunRelay.h"
#include "core/ConversionLimits.h"

namespace tessaly {

/// The window's run on a pool of one office worker, whose thread makes every call into
/// the office: the office it starts belongs to that thread and dies with it. The window
/// stays responsive meanwhile; the run reaches it through a RunRelay.
class WindowRun : public QObject {
  Q_OBJECT

 public:
  /// `view`, `messages`, `applicationTitle` and `mayShowBox` are used on the thread that
  /// makes the run; `offices` makes the one office, on the worker's thread.
  WindowRun(BatchRunView& view, Messages& messages, OfficeFactory& offices,
            std::function<QString()> applicationTitle, std::function<bool()> mayShowBox = {});
  /// Cancels and shuts down, as CancelAndShutDown.
  ~WindowRun() override;

  /// "Start Converting To HTML": the run begins on the worker, with the office given
  /// `limits` first. Ignored while a run goes on or after the shutdown.
  void Start(const ConversionLimits& limits);
  /// From Start until `finished`.
  bool Running() const { return m_running; }
  /// Runs `call` with the office on the worker's thread and waits for it; rethrows what
  /// it raised there. Not while a run goes on: the run may be waiting for the caller's
  /// thread. Nothing after the shutdown.
  void OnOfficeThread(const std::function<void(Office&)>& call);
  /// Stops the run after the office call it is in (stopping the office when that call
  /// does not end within a few seconds), shuts the office down and ends the worker. The
  /// run shows nothing more. Safe to call again.
  void CancelAndShutDown();

  /// For tests: how long the call under way may take once the run is cancelled.
  void SetAbortGrace(std::chrono::milliseconds grace) { m_abortGrace = grace; }

 signals:
  /// On the window's thread, once a run has ended.
  void finished();

 private:
  // The run has ended: `finished` on the window's thread.
  void Ended();

  RunRelay m_relay;
  BatchRun m_run;
  OfficePool m_pool;
  bool m_running = false;
  bool m_shutDown = false;
  std::chrono::milliseconds m_abortGrace{3000};
};

}  // namespace tessaly
