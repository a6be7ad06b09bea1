/*
 * Tests BatchConversion::ConvertAll with a scripted runner in place of offices and an observer
 * that records what it is told. Run fixes the pattern to "*.ods" and installs a runner factory
 * that builds a fresh ScriptedRunner on every call. All those runners append to the fixture's
 * m_rounds, so a test can see how many rounds ran and which sources each round held. The tests
 * cover how sources are gathered from folders and named files, where outputs land, how a result is
 * passed on when its first claimant fails, and the batch's end when no office starts.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include "conversion/batch/BatchConversion.h"
#include "tests/support/TestFiles.h"

namespace tessaly {
namespace {

// Converts by a script instead of offices: a source whose path holds "bad" fails, every
// other one is converted; with `noOffice` set nothing converts at all. Each run's sources
// go into `rounds`.
class ScriptedRunner : public JobRunner {
 public:
  // rounds is held by reference because each runner lives for one round only, while the fixture's
  // list must outlive all of them.
  ScriptedRunner(QList<QStringList>& rounds, QString noOffice)
      : rounds(rounds), m_noOffice(std::move(noOffice)) {}

  ConvertOutcome Run(QList<ConvertJob>& jobs, const std::function<void(int)>& finished,
                     const std::function<void()>& tick) override {
    // The round is recorded before the noOffice check, so a round that converts nothing still
    // appears in rounds.
    QStringList round;
    for (const ConvertJob& job : jobs) round << job.source;
    rounds << round;
    // Returns before any tick or finished call, so every job keeps the status it came in with and
    // the message travels back in the outcome.
    if (!m_noOffice.isEmpty()) return {0, m_noOffice};
    for (int i = 0; i < jobs.size(); ++i) {
      tick();
      // The match is on the whole path, so a folder name counts too: bad/same.ods fails.
      if (jobs[i].source.contains(QStringLiteral("bad"))) {
        jobs[i].Fail(QStringLiteral("the office could not open it"));
      } else {
        jobs[i].status = JobStatus::Converted;
        // A converted job gets one page, its own output path.
        jobs[i].pages = {jobs[i].output};
      }
      // The index passed is the job's place in this round's list, not in the whole batch.
      finished(i);
    }
    return {1, {}};
  }
  void Stop() override {}
  QString Via() const override { return QStringLiteral("script"); }
  QString Description() const override { return QStringLiteral("the script"); }
  // The message it is given comes back unchanged; the two counts are ignored.
  QString Unavailable(const QString& noOffice, int, int) const override { return noOffice; }
  QString NotTriedWhy() const override { return QStringLiteral("no office could start"); }

  QList<QStringList>& rounds;

 private:
  QString m_noOffice;
};

class RecordingObserver : public BatchObserver {
 public:
  void NoFilesIn(const QString& folder, const QStringList&) override { emptyFolders << folder; }
  // Only the count is kept; the initial -1 in started shows that Started never came.
  void Started(const QList<ConvertJob>& jobs) override { started = static_cast<int>(jobs.size()); }
  void RunnerChosen(const JobRunner&) override {}
  void FileDone(const ConvertJob& job) override { done << job.source; }
  void Call(const QString&) override {}
  void Tick() override {}
  void Finished(const QList<ConvertJob>& jobs, const BatchEnd&, const JobRunner&) override {
    // The final job list is copied here, and the tests read statuses, errors and outputs from it.
    finished = jobs;
  }

  QStringList emptyFolders;
  int started = -1;
  QStringList done;
  QList<ConvertJob> finished;
};

class BatchConversionTest : public ::testing::Test {
 protected:
  QString Path(const QString& relative) const { return m_dir.filePath(relative); }
  QString MakeFile(const QString& relative) const {
    const QString path = Path(relative);
    QDir().mkpath(QFileInfo(path).path());
    EXPECT_TRUE(WriteAll(path, "cells"));
    return path;
  }
  // Runs `request` with the scripted runner and the recording observer.
  BatchEnd Run(BatchRequest request, const QString& noOffice = {}) {
    // Fixing the pattern is what leaves in/notes.txt out of the first test.
    request.patterns = {QStringLiteral("*.ods")};
    // The factory ignores its arguments. Because it is called once per round, the second test sees
    // two rounds.
    request.runner = [this, noOffice](int, OutputPlan&, std::function<void(const QString&)>) {
      return std::unique_ptr<JobRunner>(std::make_unique<ScriptedRunner>(m_rounds, noOffice));
    };
    return BatchConversion(m_observer).ConvertAll(request);
  }
  static QStringList Outputs(const QList<ConvertJob>& jobs) {
    QStringList outputs;
    for (const ConvertJob& job : jobs) outputs << job.output;
    return outputs;
  }

  QTemporaryDir m_dir;
  RecordingObserver m_observer;
  QList<QStringList> m_rounds;
};

TEST_F(BatchConversionTest, CollectsFoldersAndNamedFilesAndTellsEachFileOnce) {
  MakeFile(QStringLiteral("in/a.ods"));
  MakeFile(QStringLiteral("in/sub/b.ods"));
  MakeFile(QStringLiteral("in/notes.txt"));
  MakeFile(QStringLiteral("c.ods"));
  QDir().mkpath(Path(QStringLiteral("empty")));
  QDir().mkpath(Path(QStringLiteral("out")));
  BatchRequest request;
  // The folder's file named again by itself counts once, where the folder found it.
  request.paths = {Path(QStringLiteral("in")), Path(QStringLiteral("c.ods")),
                   Path(QStringLiteral("in/a.ods")), Path(QStringLiteral("empty"))};
  request.output.outFolder = Path(QStringLiteral("out"));
  const BatchEnd end = Run(request);

  const QStringList sources = {Path(QStringLiteral("in/a.ods")),
                               Path(QStringLiteral("in/sub/b.ods")), Path(QStringLiteral("c.ods"))};
  // There is one round of three sources in the order the folder yielded them, and in/a.ods, named
  // a second time, is not repeated.
  EXPECT_EQ(m_rounds, QList<QStringList>{sources});
  EXPECT_EQ(m_observer.started, 3);
  EXPECT_EQ(m_observer.done, sources);
  // The empty folder is reported through NoFilesIn and produces no job.
  EXPECT_EQ(m_observer.emptyFolders, QStringList{Path(QStringLiteral("empty"))});
  // The folder's tree is mirrored under the output folder; a file named itself lands in it.
  EXPECT_EQ(Outputs(m_observer.finished),
            (QStringList{Path(QStringLiteral("out/a.html")), Path(QStringLiteral("out/sub/b.html")),
                         Path(QStringLiteral("out/c.html"))}));
  EXPECT_EQ(end.tally.converted, 3);
  EXPECT_EQ(end.tally.failed, 0);
  EXPECT_EQ(end.via, QStringLiteral("script"));
}

TEST_F(BatchConversionTest, AResultHeldByAFailedSourcePassesToTheNextInLine) {
  // Flat: all three would write out/same.html. The first fails and writes nothing, so the
  // second converts in a round of its own, and the third fails naming the second.
  const QString first = MakeFile(QStringLiteral("bad/same.ods"));
  const QString second = MakeFile(QStringLiteral("good/same.ods"));
  const QString third = MakeFile(QStringLiteral("late/same.ods"));
  QDir().mkpath(Path(QStringLiteral("out")));
  BatchRequest request;
  request.paths = {first, second, third};
  request.output.outFolder = Path(QStringLiteral("out"));
  request.output.flat = true;
  const BatchEnd end = Run(request);

  // The first and second sources each run in a round of their own; the third never reaches the
  // runner.
  EXPECT_EQ(m_rounds, (QList<QStringList>{{first}, {second}}));
  // The third source is still passed to FileDone, even though the runner never saw it.
  EXPECT_EQ(m_observer.done, (QStringList{first, second, third}));
  ASSERT_EQ(m_observer.finished.size(), 3);
  EXPECT_EQ(m_observer.finished[1].status, JobStatus::Converted);
  EXPECT_EQ(m_observer.finished[2].status, JobStatus::Failed);
  EXPECT_EQ(m_observer.finished[2].error, QStringLiteral("its result %1 is also the result of %2")
                                              .arg(Path(QStringLiteral("out/same.html")), second));
  EXPECT_EQ(end.tally.converted, 1);
  // One source converted; two failed: the first by the runner and the third by the shared result.
  EXPECT_EQ(end.tally.failed, 2);
}

TEST_F(BatchConversionTest, FilesNothingCouldConvertAreNeverTriedAndAnotherRunsFilesLeftOut) {
  for (const char* name : {"in/a.ods", "in/b.ods", "in/other-run.ods"}) MakeFile(name);
  BatchRequest request;
  request.paths = {Path(QStringLiteral("in"))};
  // Keys are the paths below the folder named.
  request.takes = [](const QString& key) { return key != QStringLiteral("other-run.ods"); };
  const BatchEnd end = Run(request, QStringLiteral("no office could be started"));

  // Only two jobs exist, because other-run.ods is dropped by takes and does not appear even as not
  // tried.
  ASSERT_EQ(m_observer.finished.size(), 2);
  for (const ConvertJob& job : m_observer.finished) {
    EXPECT_EQ(job.status, JobStatus::NeverTried) << qPrintable(job.source);
    EXPECT_EQ(job.error, NotTriedBecause(QStringLiteral("no office could start")));
  }
  // FileDone is never called here, because the runner returned without calling finished.
  EXPECT_TRUE(m_observer.done.isEmpty());
  EXPECT_EQ(end.noOffice, QStringLiteral("no office could be started"));
  EXPECT_EQ(end.tally.notTried, 2);
  // With two files not tried and none failed, ExitStatus gives 1.
  EXPECT_EQ(end.tally.ExitStatus(), 1);
}

}  // namespace
}  // namespace tessaly
