#include "conversion/BatchRunWorker.h"

namespace tessaly {

BatchRunWorker::BatchRunWorker(BatchRunView& view, Messages& messages, OfficeAutomation& office,
                               OfficeControl control, std::function<QString()> applicationTitle,
                               std::function<bool()> mayShowBox)
    : m_relay(view, messages, std::move(mayShowBox)),
      m_run(
          m_relay, office, m_relay,
          [this, title = std::move(applicationTitle)] { return m_relay.Read<QString>(title); },
          // The run's event pass: the window, on its own thread, takes in what the run sent.
          [this] { m_relay.Sync(); }),
      m_control(std::move(control)),
      m_context(new QObject) {
  m_run.StopWhen([this] { return m_relay.Abandoned(); });
  m_thread.setObjectName(QStringLiteral("office"));
  m_context->moveToThread(&m_thread);
  m_thread.start();
}

BatchRunWorker::~BatchRunWorker() {
  CancelAndShutDown();
  delete m_context;
}

void BatchRunWorker::Start(std::function<void()> prepare) {
  if (m_running || m_shutDown) return;
  m_running = true;
  {
    std::lock_guard lock(m_mutex);
    m_working = true;
  }
  QMetaObject::invokeMethod(
      m_context,
      [this, prepare = std::move(prepare)] {
        try {
          if (prepare) prepare();
        } catch (const std::exception&) {
          // The office keeps its earlier limits.
        }
        m_run.Start();
        {
          std::lock_guard lock(m_mutex);
          m_working = false;
        }
        m_idle.notify_all();
        QMetaObject::invokeMethod(
            this,
            [this] {
              m_running = false;
              emit finished();
            },
            Qt::QueuedConnection);
      },
      Qt::QueuedConnection);
}

void BatchRunWorker::OnOfficeThread(const std::function<void()>& call) {
  if (m_shutDown) return;
  std::exception_ptr failure;
  QMetaObject::invokeMethod(
      m_context,
      [&] {
        try {
          call();
        } catch (...) {
          failure = std::current_exception();
        }
      },
      Qt::BlockingQueuedConnection);
  if (failure) std::rethrow_exception(failure);
}

bool BatchRunWorker::WaitUntilIdle(std::chrono::milliseconds limit) {
  std::unique_lock lock(m_mutex);
  return m_idle.wait_for(lock, limit, [&] { return !m_working; });
}

void BatchRunWorker::CancelAndShutDown() {
  if (m_shutDown) return;
  m_shutDown = true;
  m_relay.Abandon();
  // A load or save the office does not finish (a dialog of its own waiting for an answer,
  // a hang) would keep the program from ending: the office is stopped under it.
  if (!WaitUntilIdle(m_abortGrace)) {
    if (m_control.abort) m_control.abort();
    WaitUntilIdle(std::chrono::seconds(30));
  }
  if (m_control.shutDown) {
    QMetaObject::invokeMethod(
        m_context, [this] { m_control.shutDown(); }, Qt::BlockingQueuedConnection);
  }
  m_thread.quit();
  m_thread.wait();
  m_running = false;
}

}  // namespace tessaly
