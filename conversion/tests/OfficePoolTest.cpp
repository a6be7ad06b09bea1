// The pool of office workers without a real office: tasks that come over time on offices
// kept running, what it tells of itself, a cancel, offices that cannot start, and the spare
// office that takes over while another is restarted.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QThread>
#include <atomic>
#include <mutex>
#include <set>

#include "conversion/OfficePool.h"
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

std::vector<TaskReport> ReportsFor(OfficePool& pool, size_t count) {
  std::vector<TaskReport> reports;
  QElapsedTimer timer;
  timer.start();
  while (reports.size() < count && timer.elapsed() < 10000) {
    for (const TaskReport& report : pool.TakeReports(100ms)) reports.push_back(report);
  }
  return reports;
}

TEST(OfficePoolTest, AWarmPoolWaitsWithItsOfficesRunningAndTakesTasksAsTheyCome) {
  Offices offices;
  OfficePool pool(offices, 2, {.keepWarm = true, .onReport = {}});
  EXPECT_EQ(pool.Workers(), 2);
  // Up before any task came.
  ASSERT_TRUE(WaitFor([&] { return pool.CurrentStatus().officesUp == 2; }));
  EXPECT_EQ(pool.CurrentStatus().busy, 0);
  EXPECT_EQ(pool.CurrentStatus().queued, 0);

  auto held = std::make_shared<HeldTask>();
  const quint64 first = pool.Submit(held);
  ASSERT_TRUE(WaitFor([&] { return held->running.load(); }));
  auto quick = std::make_shared<QuickTask>();
  auto failing = std::make_shared<QuickTask>(QStringLiteral("no such sheet"));
  const quint64 second = pool.Submit(quick);
  const quint64 third = pool.Submit(failing);
  std::vector<TaskReport> reports = ReportsFor(pool, 2);
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].id, second);
  EXPECT_EQ(reports[0].outcome, TaskReport::Outcome::Ran);
  EXPECT_EQ(reports[0].error, QString());
  EXPECT_EQ(reports[1].id, third);
  EXPECT_EQ(reports[1].error, QStringLiteral("no such sheet"));
  const OfficePool::Status status = pool.CurrentStatus();
  EXPECT_EQ(status.busy, 1);
  EXPECT_EQ(status.officesUp, 2);
  // Run on an office's own thread, never the caller's.
  EXPECT_NE(quick->ranOn.load(), QThread::currentThread());
  EXPECT_TRUE(offices.threads.count(quick->ranOn.load()));

  held->released = true;
  reports = ReportsFor(pool, 1);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].id, first);
  EXPECT_EQ(reports[0].outcome, TaskReport::Outcome::Ran);
  EXPECT_GT(reports[0].seconds, 0);
  EXPECT_TRUE(pool.WaitUntilSettled(0ms));
  EXPECT_EQ(pool.CurrentStatus().busy, 0);
}

TEST(OfficePoolTest, CancelAsksTheTaskToStopKillsItsOfficeAfterTheGraceAndReportsTheRestStopped) {
  Offices offices;
  OfficePool pool(offices, 1);
  auto held = std::make_shared<HeldTask>();
  const quint64 first = pool.Submit(held);
  const quint64 waiting = pool.Submit(std::make_shared<QuickTask>());
  ASSERT_TRUE(WaitFor([&] { return held->running.load(); }));
  QElapsedTimer timer;
  timer.start();
  pool.Cancel(200ms);
  EXPECT_GE(timer.elapsed(), 190);
  EXPECT_LT(timer.elapsed(), 5000);
  EXPECT_EQ(held->cancels, 1);
  std::vector<TaskReport> reports = ReportsFor(pool, 2);
  ASSERT_EQ(reports.size(), 2u);
  std::sort(reports.begin(), reports.end(),
            [](const TaskReport& a, const TaskReport& b) { return a.id < b.id; });
  EXPECT_EQ(reports[0].id, first);
  EXPECT_EQ(reports[0].outcome, TaskReport::Outcome::Stopped);
  EXPECT_EQ(reports[0].error, QString());
  EXPECT_EQ(reports[1].id, waiting);
  EXPECT_EQ(reports[1].outcome, TaskReport::Outcome::Stopped);
  // Nothing more runs.
  pool.Submit(std::make_shared<QuickTask>());
  reports = ReportsFor(pool, 1);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].outcome, TaskReport::Outcome::Stopped);
}

TEST(OfficePoolTest, AbandonTakesAWaitingTaskOutAndAsksARunningOneToStop) {
  Offices offices;
  OfficePool pool(offices, 1, {.keepWarm = true, .onReport = {}});
  auto held = std::make_shared<HeldTask>();
  const quint64 running = pool.Submit(held);
  ASSERT_TRUE(WaitFor([&] { return held->running.load(); }));
  auto waiting = std::make_shared<QuickTask>();
  const quint64 queued = pool.Submit(waiting);
  const quint64 after = pool.Submit(std::make_shared<QuickTask>());
  ASSERT_EQ(pool.CurrentStatus().queued, 2);

  EXPECT_EQ(pool.Abandon(queued), OfficePool::Abandoned::Queued);
  EXPECT_EQ(pool.CurrentStatus().queued, 1);
  std::vector<TaskReport> reports = ReportsFor(pool, 1);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].id, queued);
  EXPECT_EQ(reports[0].outcome, TaskReport::Outcome::Stopped);

  EXPECT_EQ(pool.Abandon(running), OfficePool::Abandoned::Running);
  EXPECT_EQ(held->cancels.load(), 1);
  held->released = true;
  reports = ReportsFor(pool, 2);
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].id, running);
  EXPECT_EQ(reports[1].id, after);
  // Never run, and reported once only; a task already reported is left alone.
  EXPECT_EQ(waiting->ranOn.load(), nullptr);
  EXPECT_EQ(pool.Abandon(queued), OfficePool::Abandoned::Reported);
  EXPECT_EQ(pool.Abandon(after), OfficePool::Abandoned::Reported);
  EXPECT_TRUE(pool.WaitUntilSettled(1s));
  EXPECT_TRUE(pool.TakeReports(0ms).empty());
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
  OfficePool pool(offices, 1, {.keepWarm = true, .spare = true, .onReport = {}});
  EXPECT_EQ(pool.Workers(), 2);
  ASSERT_TRUE(WaitFor([&] { return offices.started.load() == 2; }));
  EXPECT_EQ(pool.CurrentStatus().officesUp, 2);

  // The restart after the first task hangs until let go.
  offices.holdStarts = true;
  auto wearing = std::make_shared<WearingTask>();
  pool.Submit(wearing);
  ASSERT_EQ(ReportsFor(pool, 1).size(), 1u);
  ASSERT_TRUE(WaitFor([&] { return offices.startingNow.load() == 1; }));
  auto next = std::make_shared<QuickTask>();
  pool.Submit(next);
  std::vector<TaskReport> reports = ReportsFor(pool, 1);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].outcome, TaskReport::Outcome::Ran);
  // Done by the spare, while the other office was still starting.
  EXPECT_EQ(offices.startingNow.load(), 1);
  EXPECT_NE(next->ranOn.load(), wearing->ranOn.load());

  offices.holdStarts = false;
  ASSERT_TRUE(WaitFor([&] { return offices.started.load() == 3; }));
  EXPECT_EQ(pool.CurrentStatus().officesUp, 2);
  // Never more tasks at once than the workers asked for: the spare only stands in.
  auto held = std::make_shared<HeldTask>();
  pool.Submit(held);
  ASSERT_TRUE(WaitFor([&] { return held->running.load(); }));
  auto waiting = std::make_shared<QuickTask>();
  pool.Submit(waiting);
  EXPECT_TRUE(pool.TakeReports(100ms).empty());
  EXPECT_EQ(pool.CurrentStatus().queued, 1);
  held->released = true;
  EXPECT_EQ(ReportsFor(pool, 2).size(), 2u);
}

TEST(OfficePoolTest, TheSpareStaysIdleWhileNoOfficeIsRestarted) {
  PacedOffices offices;
  OfficePool pool(offices, 2, {.keepWarm = true, .spare = true, .onReport = {}});
  ASSERT_TRUE(WaitFor([&] { return offices.started.load() == 3; }));
  // Bursts of as many tasks as may run at once, and more, as a busy service gets them: every
  // one goes to the same two offices, whose caches are warm, not round all three.
  std::set<QThread*> ranOn;
  for (int burst = 0; burst < 10; ++burst) {
    std::vector<std::shared_ptr<QuickTask>> tasks;
    for (int i = 0; i < 2 + burst % 3; ++i) {
      tasks.push_back(std::make_shared<QuickTask>());
      pool.Submit(tasks.back());
    }
    ASSERT_EQ(ReportsFor(pool, tasks.size()).size(), tasks.size());
    for (const auto& task : tasks) ranOn.insert(task->ranOn.load());
  }
  EXPECT_EQ(ranOn.size(), 2u);
  EXPECT_EQ(offices.started.load(), 3);
}

TEST(OfficePoolTest, OfficesOfAPoolWithASpareStartOneAtATime) {
  PacedOffices offices;
  OfficePool pool(offices, 2, {.keepWarm = true, .spare = true, .onReport = {}});
  EXPECT_EQ(pool.Workers(), 3);
  ASSERT_TRUE(WaitFor([&] { return offices.started.load() == 3; }));
  // Every office due for a restart at once.
  for (int i = 0; i < 6; ++i) pool.Submit(std::make_shared<WearingTask>());
  EXPECT_EQ(ReportsFor(pool, 6).size(), 6u);
  ASSERT_TRUE(WaitFor([&] { return offices.started.load() == 9; }));
  EXPECT_EQ(offices.mostStarting.load(), 1);
  EXPECT_EQ(pool.CurrentStatus().officesUp, 3);
}

TEST(OfficePoolTest, WhenNoOfficeStartsEveryTaskSaysSoAndTheReasonIsKept) {
  Offices offices(false);
  OfficePool pool(offices, 3);
  for (int i = 0; i < 4; ++i) pool.Submit(std::make_shared<QuickTask>());
  std::vector<TaskReport> reports = ReportsFor(pool, 4);
  ASSERT_EQ(reports.size(), 4u);
  for (const TaskReport& report : reports) {
    EXPECT_EQ(report.outcome, TaskReport::Outcome::NoOffice);
  }
  EXPECT_EQ(pool.NoOffice(), QStringLiteral("Start failed"));
  EXPECT_EQ(pool.CurrentStatus().workers, 0);
  // A task that comes later is told at once.
  pool.Submit(std::make_shared<QuickTask>());
  reports = pool.TakeReports(0ms);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].outcome, TaskReport::Outcome::NoOffice);
}

}  // namespace
}  // namespace tessaly
