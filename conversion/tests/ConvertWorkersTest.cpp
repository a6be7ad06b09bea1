#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "conversion/office-work/ConvertWorkers.h"
#include "conversion/output/OutputNaming.h"
#include "tests/support/RecordingOffice.h"

namespace tessaly {
namespace {

// The queue without a real office: each worker's office follows a script of its own.
struct OfficeScript {
  bool neverStarts = false;         // every start fails, as with all profiles taken
  int startsAfterMs = 0;            // the first start takes this long
  int diesAfterLoads = -1;          // the office ends during this load (counted from 0) ...
  bool restartsAfterDeath = false;  // ... and a new one cannot be started unless this is set
  int failedRestartTakesMs = 0;     // how long the failing start of a new one takes
  bool storeWaitsForKill = false;   // a store that only ends when the office is stopped
};

class ScriptedOffice : public RecordingOffice {
 public:
  ScriptedOffice(OfficeScript script, std::atomic<int>& kills) : m_script(script), m_kills(kills) {}

  void Start() override {
    ++starts;
    if (m_dead && !m_script.restartsAfterDeath) QThread::msleep(m_script.failedRestartTakesMs);
    if (m_killed || m_script.neverStarts || (m_dead && !m_script.restartsAfterDeath)) {
      throw OfficeError(QStringLiteral("All 64 office profiles in /profiles are in use."));
    }
    if (starts == 1 && m_script.startsAfterMs > 0) QThread::msleep(m_script.startsAfterMs);
    m_dead = false;
  }
  OfficeRef LoadFrameless(const QString& url,
                          const std::vector<PropertyValue>& properties) override {
    if (m_loads++ == m_script.diesAfterLoads) {
      m_dead = true;
      throw OfficeError(QStringLiteral("The office ended while loading"));
    }
    return RecordingOffice::LoadFrameless(url, properties);
  }
  void StoreToUrl(const OfficeRef& document, const QString& url,
                  const std::vector<PropertyValue>& properties) override {
    if (m_script.storeWaitsForKill) {
      std::unique_lock lock(m_mutex);
      m_storing = true;
      m_changed.notify_all();
      m_changed.wait(lock, [this] { return m_killed; });
      throw OfficeError(QStringLiteral("storeToURL: the connection to the office was lost"));
    }
    RecordingOffice::StoreToUrl(document, url, properties);
  }
  void Abort() override {
    std::lock_guard lock(m_mutex);
    m_killed = true;
    ++m_kills;
    m_changed.notify_all();
  }
  bool Storing() {
    std::lock_guard lock(m_mutex);
    return m_storing;
  }

  int starts = 0;

 private:
  OfficeScript m_script;
  std::atomic<int>& m_kills;
  int m_loads = 0;
  bool m_dead = false;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_killed = false;
  bool m_storing = false;
};

class ScriptedFactory : public OfficeFactory {
 public:
  explicit ScriptedFactory(QList<OfficeScript> scripts, int available = 64)
      : m_scripts(std::move(scripts)), m_available(available) {}

  std::unique_ptr<Office> Make() override {
    std::lock_guard lock(m_mutex);
    auto office =
        std::make_unique<ScriptedOffice>(m_scripts.value(static_cast<int>(made.size())), kills);
    made.push_back(office.get());
    return office;
  }
  int Available() const override { return m_available; }
  QString Description() const override { return QStringLiteral("the scripted office"); }

  size_t Made() {
    std::lock_guard lock(m_mutex);
    return made.size();
  }
  /// Whether every office made so far waits in a store (false while none was made).
  bool AllStoring() {
    std::lock_guard lock(m_mutex);
    return !made.empty() &&
           std::all_of(made.begin(), made.end(), [](ScriptedOffice* o) { return o->Storing(); });
  }

  std::vector<ScriptedOffice*> made;  // each gone once its worker ends
  std::atomic<int> kills{0};

 private:
  std::mutex m_mutex;
  QList<OfficeScript> m_scripts;
  int m_available;
};

class ConvertWorkersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    for (int i = 0; i < 10; ++i) {
      ConvertJob job;
      job.source = m_dir.filePath(QStringLiteral("sheet %1.ods").arg(i));
      job.output = m_dir.filePath(QStringLiteral("sheet %1.html").arg(i));
      m_jobs.append(job);
    }
  }

  ConvertOutcome Run(
      ConvertWorkers& workers, const std::function<void()>& tick = [] {}) {
    return workers.Run(
        m_jobs, [this](int index) { m_finished << index; }, tick);
  }

  int Count(const std::function<bool(const ConvertJob&)>& predicate) const {
    return static_cast<int>(std::count_if(m_jobs.begin(), m_jobs.end(), predicate));
  }

  QTemporaryDir m_dir;
  QList<ConvertJob> m_jobs;
  QList<int> m_finished;
};

TEST_F(ConvertWorkersTest, AnOfficeThatNeverStartsLeavesItsFilesToOneThatStartsLate) {
  ScriptedFactory factory({{.neverStarts = true}, {.startsAfterMs = 300}});
  ConvertWorkers workers(factory, 2);
  const ConvertOutcome outcome = Run(workers);
  EXPECT_EQ(outcome.offices, 2);
  EXPECT_EQ(outcome.noOffice, QString());
  EXPECT_EQ(Count([](const ConvertJob& job) { return job.status == JobStatus::Converted; }), 10);
  for (const ConvertJob& job : m_jobs)
    EXPECT_TRUE(QFile::exists(job.output)) << qPrintable(job.output);
  // Each file once, each told once.
  std::sort(m_finished.begin(), m_finished.end());
  EXPECT_EQ(m_finished, (QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST_F(ConvertWorkersTest, AnOfficeThatDiesMidBatchFailsOnlyItsFileAndTheOtherWorkerFinishes) {
  // The first worker's office ends during its third load and cannot be started again.
  ScriptedFactory factory({{.diesAfterLoads = 2}, {.startsAfterMs = 50}});
  ConvertWorkers workers(factory, 2);
  const ConvertOutcome outcome = Run(workers);
  EXPECT_EQ(outcome.noOffice, QString());
  EXPECT_EQ(Count([](const ConvertJob& job) { return job.Done(); }), 10);
  ASSERT_EQ(Count([](const ConvertJob& job) { return job.status != JobStatus::Converted; }), 1);
  const auto failed = std::find_if(m_jobs.begin(), m_jobs.end(), [](const ConvertJob& job) {
    return job.status != JobStatus::Converted;
  });
  EXPECT_EQ(failed->error, QStringLiteral("The office ended while loading"));
  EXPECT_EQ(m_finished.size(), 10);
}

TEST_F(ConvertWorkersTest, AFileGivenBackAfterTheQueueRanEmptyIsStillConverted) {
  // One office takes a file and dies on it, then takes the next and fails to start
  // again, slowly; the other office meanwhile converts the last and finds the queue
  // empty, but must wait: the file given back comes to it.
  ScriptedFactory factory(
      {{.diesAfterLoads = 0, .failedRestartTakesMs = 600}, {.startsAfterMs = 300}});
  m_jobs.resize(3);
  ConvertWorkers workers(factory, 2);
  const ConvertOutcome outcome = Run(workers);
  EXPECT_EQ(outcome.noOffice, QString());
  EXPECT_EQ(Count([](const ConvertJob& job) { return job.Done(); }), 3);
  EXPECT_EQ(Count([](const ConvertJob& job) { return job.status == JobStatus::Converted; }), 2);
  const auto failed = std::find_if(m_jobs.begin(), m_jobs.end(), [](const ConvertJob& job) {
    return job.status != JobStatus::Converted;
  });
  ASSERT_NE(failed, m_jobs.end());
  EXPECT_EQ(failed->status, JobStatus::Failed);
  EXPECT_EQ(failed->error, QStringLiteral("The office ended while loading"));
}

TEST_F(ConvertWorkersTest, AnOfficeThatDiesAndRestartsGoesOnWithTheNextFile) {
  ScriptedFactory factory({{.diesAfterLoads = 4, .restartsAfterDeath = true}});
  ConvertWorkers workers(factory, 1);
  const ConvertOutcome outcome = Run(workers);
  EXPECT_EQ(outcome.noOffice, QString());
  EXPECT_EQ(Count([](const ConvertJob& job) { return job.status == JobStatus::Converted; }), 9);
  EXPECT_EQ(m_jobs[4].status, JobStatus::Failed);
}

TEST_F(ConvertWorkersTest, WhenNoOfficeCanStartEveryFileIsLeftWithTheReasonAndEachOfficeTriedOnce) {
  ScriptedFactory factory({{.neverStarts = true}, {.neverStarts = true}, {.neverStarts = true}});
  ConvertWorkers workers(factory, 3);
  const ConvertOutcome outcome = Run(workers);
  EXPECT_EQ(outcome.noOffice, QStringLiteral("All 64 office profiles in /profiles are in use."));
  EXPECT_EQ(Count([](const ConvertJob& job) { return job.Done() || !job.error.isEmpty(); }), 0);
  EXPECT_EQ(m_finished, QList<int>());
  ASSERT_EQ(factory.made.size(), 3u);
}

TEST_F(ConvertWorkersTest, NoMoreOfficesThanAreAvailable) {
  ScriptedFactory factory({}, 1);
  ConvertWorkers workers(factory, 4);
  EXPECT_EQ(Run(workers).offices, 1);
  EXPECT_EQ(factory.made.size(), 1u);
  EXPECT_EQ(Count([](const ConvertJob& job) { return job.status == JobStatus::Converted; }), 10);

  // None available still tries one, whose failure then tells why.
  ScriptedFactory none({{.neverStarts = true}}, 0);
  ConvertWorkers one(none, 4);
  for (ConvertJob& job : m_jobs) job.status = JobStatus::Pending;
  const ConvertOutcome outcome = Run(one);
  EXPECT_EQ(outcome.offices, 1);
  EXPECT_FALSE(outcome.noOffice.isEmpty());
}

TEST_F(ConvertWorkersTest, StopHandsOutNoMoreFilesStopsTheOfficesAndLeavesTheFilesUnderWayNotDone) {
  // Both offices hang in their first store until they are stopped.
  ScriptedFactory factory({{.storeWaitsForKill = true}, {.storeWaitsForKill = true}});
  ConvertWorkers workers(factory, 2);
  // Asked once: the offices are gone as soon as their workers end after the stop.
  bool stopped = false;
  const ConvertOutcome outcome = Run(workers, [&] {
    if (stopped || factory.Made() != 2 || !factory.AllStoring()) return;
    stopped = true;
    workers.Stop();
  });
  EXPECT_EQ(outcome.noOffice, QString());
  EXPECT_EQ(factory.kills.load(), 2);
  EXPECT_EQ(Count([](const ConvertJob& job) { return job.Done() || !job.error.isEmpty(); }), 0);
  EXPECT_EQ(m_finished, QList<int>());
  // No staging folder is left of the stores that were stopped.
  EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList());
}

}  // namespace
}  // namespace tessaly
