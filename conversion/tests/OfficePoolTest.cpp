// The pool of office workers without a real office: tasks that come over time on offices
// kept running, what it tells of itself, a cancel, offices that cannot start, and the spare
// office that takes over while another is restarted.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QThread>
#include <atomic>
#include <mutex>
#include <optional>
#include <set>

#include "conversion/office-work/OfficePool.h"
#include "tests/support/RecordingOffice.h"

namespace tessaly {
namespace {

using namespace std::chrono_literals;

// Recording offices, one per worker, each failing to start when told so.
class Offices : public OfficeFactory {
 public:
  explicit Offices(bool starts = true) : m_starts(starts) {}
  std::unique_ptr<Office> Make() override {
    auto office = std::make_unique<RecordingOffice>();
    if (!m_starts) office->failing << QStringLiteral("Start");
    std::lock_guard lock(m_mutex);
    threads.insert(QThread::currentThread());
    return office;
  }
  int Available() const override { return 64; }
  QString Description() const override { return QStringLiteral("recording offices"); }

  std::mutex m_mutex;
  std::set<QThread*> threads;

 private:
  bool m_starts;
};

// Holds its worker until let go, or until its office is killed.
class HeldTask : public OfficeTask {
 public:
  void Run(Office& office) override {
    running = true;
    while (!released && office.Control().OfficePid() != 0) QThread::msleep(2);
    if (office.Control().OfficePid() == 0) throw OfficeError(QStringLiteral("the office ended"));
  }
  void Cancel() override { ++cancels; }
  std::atomic<bool> running{false};
  std::atomic<bool> released{false};
  std::atomic<int> cancels{0};
};

class QuickTask : public OfficeTask {
 public:
  explicit QuickTask(QString error = {}) : m_error(std::move(error)) {}
  void Run(Office& office) override {
    ranOn = QThread::currentThread();
    office.WindowCalls().CreateServiceManager();
    if (!m_error.isEmpty()) throw OfficeError(m_error);
  }
  std::atomic<QThread*> ranOn{nullptr};

 private:
  QString m_error;
};

bool WaitFor(const std::function<bool()>& done, int ms = 10000) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < ms) QThread::msleep(2);
  return done();
}

// The report of a task, waited for a bounded time; none when it did not come.
std::optional<TaskReport> ReportOf(const TaskHandle& handle) {
  handle.Wait(10s);
  return handle.Report();
}

TEST(OfficePoolTest, AWarmPoolWaitsWithItsOfficesRunningAndTakesTasksAsTheyCome) {
  Offices offices;
  OfficePool pool(offices, 2, {.keepWarm = true});
  EXPECT_EQ(pool.Workers(), 2);
  // Up before any task came.
  ASSERT_TRUE(WaitFor([&] { return pool.CurrentStatus().officesUp == 2; }));
  EXPECT_EQ(pool.CurrentStatus().busy, 0);
  EXPECT_EQ(pool.CurrentStatus().queued, 0);

  auto held = std::make_shared<HeldTask>();
  const TaskHandle first = pool.Submit(held);
  ASSERT_TRUE(WaitFor([&] { return held->running.load(); }));
  auto quick = std::make_shared<QuickTask>();
  auto failing = std::make_shared<QuickTask>(QStringLiteral("no such sheet"));
  // Told on the thread that finished the task, once.
  std::atomic<int> told{0};
  std::atomic<QThread*> toldOn{nullptr};
  const TaskHandle second = pool.Submit(quick, [&](const TaskReport& report) {
    EXPECT_EQ(report.outcome, TaskReport::Outcome::Ran);
    toldOn = QThread::currentThread();
    ++told;
  });
  const TaskHandle third = pool.Submit(failing);
  const std::optional<TaskReport> quickReport = ReportOf(second);
  ASSERT_TRUE(quickReport);
  EXPECT_EQ(quickReport->outcome, TaskReport::Outcome::Ran);
  EXPECT_EQ(quickReport->error, QString());
  const std::optional<TaskReport> failedReport = ReportOf(third);
  ASSERT_TRUE(failedReport);
  EXPECT_EQ(failedReport->error, QStringLiteral("no such sheet"));
  EXPECT_FALSE(first.Report());
  ASSERT_TRUE(WaitFor([&] { return told.load() == 1; }));
  EXPECT_EQ(toldOn.load(), quick->ranOn.load());
  const OfficePool::Status status = pool.CurrentStatus();
  EXPECT_EQ(status.busy, 1);
  EXPECT_EQ(status.officesUp, 2);
  // Run on an office's own thread, never the caller's.
  EXPECT_NE(quick->ranOn.load(), QThread::currentThread());
  EXPECT_TRUE(offices.threads.count(quick->ranOn.load()));

  held->released = true;
  const std::optional<TaskReport> heldReport = ReportOf(first);
  ASSERT_TRUE(heldReport);
  EXPECT_EQ(heldReport->outcome, TaskReport::Outcome::Ran);
  EXPECT_GT(heldReport->seconds, 0);
  EXPECT_TRUE(pool.WaitUntilSettled(1s));
  EXPECT_EQ(pool.CurrentStatus().busy, 0);
  EXPECT_EQ(told.load(), 1);
}

TEST(OfficePoolTest, CancelAsksTheTaskToStopKillsItsOfficeAfterTheGraceAndReportsTheRestStopped) {
  Offices offices;
  OfficePool pool(offices, 1);
  auto held = std::make_shared<HeldTask>();
  const TaskHandle first = pool.Submit(held);
  const TaskHandle waiting = pool.Submit(std::make_shared<QuickTask>());
  ASSERT_TRUE(WaitFor([&] { return held->running.load(); }));
  QElapsedTimer timer;
  timer.start();
  pool.Cancel(200ms);
  EXPECT_GE(timer.elapsed(), 190);
  EXPECT_LT(timer.elapsed(), 5000);
  EXPECT_EQ(held->cancels, 1);
  for (const TaskHandle& handle : {first, waiting}) {
    const std::optional<TaskReport> report = ReportOf(handle);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->outcome, TaskReport::Outcome::Stopped);
    EXPECT_EQ(report->error, QString());
  }
  // Nothing more runs: a later task is told so before Submit returns.
  std::optional<TaskReport> later;
  const TaskHandle after =
      pool.Submit(std::make_shared<QuickTask>(), [&](const TaskReport& report) { later = report; });
  ASSERT_TRUE(later);
  EXPECT_EQ(later->outcome, TaskReport::Outcome::Stopped);
  EXPECT_TRUE(after.Report());
}

TEST(OfficePoolTest, AbandonTakesAWaitingTaskOutAndAsksARunningOneToStopNeitherTold) {
  Offices offices;
  OfficePool pool(offices, 1, {.keepWarm = true});
  std::atomic<int> told{0};
  const auto tell = [&](const TaskReport&) { ++told; };
  auto held = std::make_shared<HeldTask>();
  TaskHandle running = pool.Submit(held, tell);
  ASSERT_TRUE(WaitFor([&] { return held->running.load(); }));
  auto waiting = std::make_shared<QuickTask>();
  TaskHandle queued = pool.Submit(waiting, tell);
  TaskHandle after = pool.Submit(std::make_shared<QuickTask>(), tell);
  ASSERT_EQ(pool.CurrentStatus().queued, 2);

  EXPECT_EQ(queued.Abandon(), TaskHandle::Abandoned::Queued);
  EXPECT_EQ(pool.CurrentStatus().queued, 1);
  const std::optional<TaskReport> left = ReportOf(queued);
  ASSERT_TRUE(left);
  EXPECT_EQ(left->outcome, TaskReport::Outcome::Stopped);

  EXPECT_EQ(running.Abandon(), TaskHandle::Abandoned::Running);
  EXPECT_EQ(held->cancels.load(), 1);
  held->released = true;
  EXPECT_TRUE(ReportOf(running));
  EXPECT_TRUE(ReportOf(after));
  // Never run; a task already reported is left alone; only the one not given up was told.
  EXPECT_EQ(waiting->ranOn.load(), nullptr);
  EXPECT_EQ(queued.Abandon(), TaskHandle::Abandoned::Reported);
  EXPECT_EQ(after.Abandon(), TaskHandle::Abandoned::Reported);
  EXPECT_TRUE(pool.WaitUntilSettled(1s));
  EXPECT_EQ(told.load(), 1);
}

// Recording offices whose starts can be held by the test, counting how many start at once.
class PacedOffices : public OfficeFactory {
 public:
  class PacedOffice : public RecordingOffice {
   public:
    explicit PacedOffice(PacedOffices& owner) : m_owner(owner) {}
    void Start() override {
      // Asked before every task: only a start when one is due, as with the real office.
      if (!RestartDue()) return;
      const int now = ++m_owner.startingNow;
      int most = m_owner.mostStarting.load();
      while (now > most && !m_owner.mostStarting.compare_exchange_weak(most, now)) {
      }
      // Long enough for a second start, were one allowed, to begin beside this one.
      QThread::msleep(20);
      WaitFor([&] { return !m_owner.holdStarts.load(); });
      --m_owner.startingNow;
      RecordingOffice::Start();
      ++m_owner.started;
    }

   private:
    PacedOffices& m_owner;
  };

  std::unique_ptr<Office> Make() override { return std::make_unique<PacedOffice>(*this); }
  int Available() const override { return 64; }
  QString Description() const override { return QStringLiteral("paced offices"); }

  std::atomic<bool> holdStarts{false};
  std::atomic<int> startingNow{0};
  std::atomic<int> mostStarting{0};
  std::atomic<int> started{0};
};

// Leaves its office due for a restart, as one past its memory bound or its share would be.
class WearingTask : public OfficeTask {
 public:
  void Run(Office& office) override {
    ranOn = QThread::currentThread();
    static_cast<RecordingOffice&>(office).dueForRestart = true;
  }
  std::atomic<QThread*> ranOn{nullptr};
};

TEST(OfficePoolTest, WhileAnOfficeIsRestartedTheStartedSpareTakesTheNextTask) {
  PacedOffices offices;
  OfficePool pool(offices, 1, {.keepWarm = true, .spare = true});
  EXPECT_EQ(pool.Workers(), 2);
  ASSERT_TRUE(WaitFor([&] { return offices.started.load() == 2; }));
  EXPECT_EQ(pool.CurrentStatus().officesUp, 2);

  // The restart after the first task hangs until let go.
  offices.holdStarts = true;
  auto wearing = std::make_shared<WearingTask>();
  ASSERT_TRUE(ReportOf(pool.Submit(wearing)));
  ASSERT_TRUE(WaitFor([&] { return offices.startingNow.load() == 1; }));
  auto next = std::make_shared<QuickTask>();
  const std::optional<TaskReport> report = ReportOf(pool.Submit(next));
  ASSERT_TRUE(report);
  EXPECT_EQ(report->outcome, TaskReport::Outcome::Ran);
  // Done by the spare, while the other office was still starting.
  EXPECT_EQ(offices.startingNow.load(), 1);
  EXPECT_NE(next->ranOn.load(), wearing->ranOn.load());

  offices.holdStarts = false;
  ASSERT_TRUE(WaitFor([&] { return offices.started.load() == 3; }));
  EXPECT_EQ(pool.CurrentStatus().officesUp, 2);
  // Never more tasks at once than the workers asked for: the spare only stands in.
  auto held = std::make_shared<HeldTask>();
  const TaskHandle heldHandle = pool.Submit(held);
  ASSERT_TRUE(WaitFor([&] { return held->running.load(); }));
  auto waiting = std::make_shared<QuickTask>();
  const TaskHandle waitingHandle = pool.Submit(waiting);
  EXPECT_FALSE(waitingHandle.Wait(100ms));
  EXPECT_EQ(pool.CurrentStatus().queued, 1);
  held->released = true;
  EXPECT_TRUE(ReportOf(heldHandle));
  EXPECT_TRUE(ReportOf(waitingHandle));
}

TEST(OfficePoolTest, TheSpareStaysIdleWhileNoOfficeIsRestarted) {
  PacedOffices offices;
  OfficePool pool(offices, 2, {.keepWarm = true, .spare = true});
  ASSERT_TRUE(WaitFor([&] { return offices.started.load() == 3; }));
  // Bursts of as many tasks as may run at once, and more, as a busy service gets them: every
  // one goes to the same two offices, whose caches are warm, not round all three.
  std::set<QThread*> ranOn;
  for (int burst = 0; burst < 10; ++burst) {
    std::vector<std::shared_ptr<QuickTask>> tasks;
    std::vector<TaskHandle> handles;
    for (int i = 0; i < 2 + burst % 3; ++i) {
      tasks.push_back(std::make_shared<QuickTask>());
      handles.push_back(pool.Submit(tasks.back()));
    }
    for (const TaskHandle& handle : handles) ASSERT_TRUE(ReportOf(handle));
    for (const auto& task : tasks) ranOn.insert(task->ranOn.load());
  }
  EXPECT_EQ(ranOn.size(), 2u);
  EXPECT_EQ(offices.started.load(), 3);
}

TEST(OfficePoolTest, OfficesOfAPoolWithASpareStartOneAtATime) {
  PacedOffices offices;
  OfficePool pool(offices, 2, {.keepWarm = true, .spare = true});
  EXPECT_EQ(pool.Workers(), 3);
  ASSERT_TRUE(WaitFor([&] { return offices.started.load() == 3; }));
  // Every office due for a restart at once.
  for (int i = 0; i < 6; ++i) pool.Submit(std::make_shared<WearingTask>());
  EXPECT_TRUE(pool.WaitUntilSettled(10s));
  ASSERT_TRUE(WaitFor([&] { return offices.started.load() == 9; }));
  EXPECT_EQ(offices.mostStarting.load(), 1);
  EXPECT_EQ(pool.CurrentStatus().officesUp, 3);
}

TEST(OfficePoolTest, WhenNoOfficeStartsEveryTaskSaysSoAndTheReasonIsKept) {
  Offices offices(false);
  OfficePool pool(offices, 3);
  std::vector<TaskHandle> handles;
  for (int i = 0; i < 4; ++i) handles.push_back(pool.Submit(std::make_shared<QuickTask>()));
  for (const TaskHandle& handle : handles) {
    const std::optional<TaskReport> report = ReportOf(handle);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->outcome, TaskReport::Outcome::NoOffice);
  }
  EXPECT_EQ(pool.NoOffice(), QStringLiteral("Start failed"));
  EXPECT_EQ(pool.CurrentStatus().workers, 0);
  // A task that comes later is told at once.
  const std::optional<TaskReport> later = pool.Submit(std::make_shared<QuickTask>()).Report();
  ASSERT_TRUE(later);
  EXPECT_EQ(later->outcome, TaskReport::Outcome::NoOffice);
}

}  // namespace
}  // namespace tessaly
