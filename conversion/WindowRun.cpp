#include "conversion/WindowRun.h"

namespace tessaly {

namespace {

// The window's run: its limits on the office, then the listed files.
class RunTask : public OfficeTask {
 public:
  RunTask(BatchRun& run, RunRelay& relay, const ConversionLimits& limits)
      : m_run(run), m_relay(relay), m_limits(limits) {}

  void Run(Office& office) override {
    try {
      office.Control().SetLimits(m_limits);
    } catch (const std::exception&) {
      // The office keeps its earlier limits.
    }
    m_run.Start(office.WindowCalls());
  }
  // The run's own steps start the office and report when they cannot.
  bool NeedsRunningOffice() const override { return false; }
  void Cancel() override { m_relay.Abandon(); }

 private:
  BatchRun& m_run;
  RunRelay& m_relay;
  ConversionLimits m_limits;
};

// A call of the window's own on the office's thread.
class CallTask : public OfficeTask {
 public:
  explicit CallTask(const std::function<void(Office&)>& call) : m_call(call) {}
  void Run(Office& office) override {
    try {
      m_call(office);
    } catch (...) {
      failure = std::current_exception();
    }
  }
  bool NeedsRunningOffice() const override { return false; }

  std::exception_ptr failure;

 private:
  const std::function<void(Office&)>& m_call;
};

}  // namespace

WindowRun::WindowRun(BatchRunView& view, Messages& messages, OfficeFactory& offices,
                     std::function<QString()> applicationTitle, std::function<bool()> mayShowBox)
    : m_relay(view, messages, std::move(mayShowBox)),
      m_run(
          m_relay, m_relay,
          [this, title = std::move(applicationTitle)] { return m_relay.Read<QString>(title); },
          // The run's event pass: the window, on its own thread, takes in what the run sent.
          [this] { m_relay.Sync(); }),
      m_pool(offices, 1, {.keepWarm = false, .onReport = [this](const TaskReport& report) {
                            Reported(report);
                          }}) {
  m_run.StopWhen([this] { return m_relay.Abandoned(); });
}

WindowRun::~WindowRun() { CancelAndShutDown(); }

void WindowRun::Reported(const TaskReport& report) {
  bool runEnded = false;
  {
    std::lock_guard lock(m_mutex);
    runEnded = report.id == m_runTask;
    if (runEnded) {
      m_runTask = 0;
    } else {
      m_done.insert(report.id);
    }
  }
  m_reported.notify_all();
  if (runEnded) {
    Ended();
  }
}

void WindowRun::Ended() {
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
  const quint64 id = m_pool.Submit(std::make_shared<RunTask>(m_run, m_relay, limits));
  bool ended = false;
  {
    std::lock_guard lock(m_mutex);
    // Reported before its id was known here.
    ended = m_done.erase(id) > 0;
    if (!ended) m_runTask = id;
  }
  if (ended) {
    Ended();
  }
}

void WindowRun::OnOfficeThread(const std::function<void(Office&)>& call) {
  if (m_shutDown) return;
  auto task = std::make_shared<CallTask>(call);
  const quint64 id = m_pool.Submit(task);
  {
    std::unique_lock lock(m_mutex);
    m_reported.wait(lock, [&] { return m_done.count(id) > 0; });
    m_done.erase(id);
  }
  if (task->failure) std::rethrow_exception(task->failure);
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
