/*
 * Runs the window's batch conversion on a one-worker office pool: Start submits the run, and the
 * pool's report calls Ended, which emits `finished` on the window's thread. OnOfficeThread sends
 * other calls to that same worker and waits for them. Once m_shutDown is set, Start and
 * OnOfficeThread do nothing.
 */
#include "conversion/window/WindowRun.h"

namespace tessaly {

// m_relay is declared before m_run and m_pool, so it already exists when the run is built on it.
WindowRun::WindowRun(BatchRunView& view, Messages& messages, OfficeFactory& offices,
                     std::function<QString()> applicationTitle, std::function<bool()> mayShowBox)
    : m_relay(view, messages, std::move(mayShowBox)),
      m_run(
          m_relay, m_relay,
          [this, title = std::move(applicationTitle)] { return m_relay.Read<QString>(title); },
          // The run's event pass: the window, on its own thread, takes in what the run sent.
          [this] { m_relay.Sync(); }),
      m_pool(offices, 1) {
  m_run.StopWhen([this] { return m_relay.Abandoned(); });
}

WindowRun::~WindowRun() { CancelAndShutDown(); }

void WindowRun::Ended() {
  // Queued, so m_running changes and `finished` is emitted on this object's thread rather than the
  // pool's.
  QMetaObject::invokeMethod(
      this,
      [this] {
        m_running = false;
        emit finished();
      },
      Qt::QueuedConnection);
}

void WindowRun::Start(const ConversionLimits& limits) {
  if (m_running || m_shutDown) return;
  m_running = true;
  // The run's own steps start the office and report when they cannot.
  auto run = std::make_shared<OfficeCall>(
      [this, limits](Office& office) {
        try {
          office.Control().SetLimits(limits);
        } catch (const std::exception&) {
          // The office keeps its earlier limits.
        }
        m_run.Start(office.WindowCalls());
      },
      false, [this] { m_relay.Abandon(); });
  m_pool.Submit(run, [this](const TaskReport&) { Ended(); });
}

void WindowRun::OnOfficeThread(const std::function<void(Office&)>& call) {
  if (m_shutDown) return;
  // Captured by reference: Wait blocks until the call has run, so these locals outlive it.
  std::exception_ptr failure;
  m_pool
      .Submit(std::make_shared<OfficeCall>(
          [&](Office& office) {
            try {
              call(office);
            } catch (...) {
              failure = std::current_exception();
            }
          },
          false))
      .Wait();
  if (failure) std::rethrow_exception(failure);
}

void WindowRun::CancelAndShutDown() {
  if (m_shutDown) return;
  m_shutDown = true;
  m_relay.Abandon();
  m_pool.Cancel(m_abortGrace);
  m_pool.Shutdown();
  m_running = false;
}

}  // namespace tessaly
