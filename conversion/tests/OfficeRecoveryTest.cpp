// A hung office is killed by the call watchdog and replaced for the next file; a crashed
// one is replaced too; a long batch restarts the office between files, and so does an office
// that has grown past its bound.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <csignal>

#include "conversion/output/OutputNaming.h"
#include "conversion/window/WindowRecipe.h"
#include "office/UnoOffice.h"
#include "tests/support/OdsFixtures.h"
#include "tests/support/OfficeProcesses.h"
#include "tests/support/ScriptedMessages.h"
#include "tests/support/TestFiles.h"

namespace tessaly {
namespace {

TEST(OfficeRecoveryTest, HungOfficeIsStoppedAfterTheTimeoutAndTheNextFileConverts) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString first = dir.filePath("first.ods");
  const QString second = dir.filePath("second.ods");
  for (const QString& path : {first, second}) {
    ASSERT_TRUE(WriteOds(path, {Sheet{"S", {{QStringLiteral("value")}}}}));
  }
  OfficeLaunch launch;
  launch.headless = true;
  UnoOffice office(launch);
  office.SetLimits({.callTimeoutSeconds = 3});
  ScriptedMessages messages;
  ErrorReport report(messages);
  // The office is stopped in the middle of the second file, once it has the document open.
  bool stopOffice = false;
  qint64 stoppedPid = 0;
  WindowRecipe sequence(
      office,
      [&] {
        if (stopOffice && stoppedPid == 0) {
          stoppedPid = office.OfficePid();
          ::kill(static_cast<pid_t>(stoppedPid), SIGSTOP);
        }
      },
      [] {
        static float t = 0;
        return t += 1.0f;
      });

  NumberedProcedure warmUp(report, "in Test ");
  sequence.Convert(warmUp, first, DeriveOutputPath(first, OutputChoice::SourceFolder, {}));
  ASSERT_TRUE(messages.Shown().isEmpty()) << qPrintable(messages.ShownTexts().join("\n"));

  // A stopped office takes calls and never answers them.
  stopOffice = true;
  QElapsedTimer timer;
  timer.start();
  NumberedProcedure hung(report, "in Test ");
  sequence.Convert(hung, second, DeriveOutputPath(second, OutputChoice::SourceFolder, {}));
  EXPECT_LT(timer.elapsed(), 30000);
  ASSERT_FALSE(messages.Shown().isEmpty());
  const QString firstReport = messages.Shown()[0].text;
  EXPECT_TRUE(firstReport.contains("the office did not answer within 3 s"))
      << qPrintable(messages.ShownTexts().join("\n---\n"));
  ASSERT_GT(stoppedPid, 0);

  messages.Clear();
  const QString output = DeriveOutputPath(second, OutputChoice::SourceFolder, {});
  NumberedProcedure again(report, "in Test ");
  sequence.Convert(again, second, output);
  EXPECT_TRUE(messages.Shown().isEmpty()) << qPrintable(messages.ShownTexts().join("\n"));
  EXPECT_TRUE(QFile::exists(output));
  EXPECT_NE(office.OfficePid(), stoppedPid);
  EXPECT_NE(::kill(static_cast<pid_t>(stoppedPid), 0), 0);  // the hung office is gone
}

QString MakeSheet(const QTemporaryDir& dir, const QString& name) {
  const QString path = dir.filePath(name);
  EXPECT_TRUE(WriteOds(path, {Sheet{"S", {{QStringLiteral("cell of %1").arg(name)}}}}));
  return path;
}

TEST(OfficeRecoveryTest, OfficeKilledWithADocumentOpenFailsThatFileAndTheNextOneConverts) {
  QTemporaryDir dir;
  QTemporaryDir profiles;
  ASSERT_TRUE(dir.isValid() && profiles.isValid());
  const QString first = MakeSheet(dir, "first.ods");
  const QString second = MakeSheet(dir, "second.ods");
  OfficeLaunch launch;
  launch.headless = true;
  launch.profileRoot = profiles.path();
  UnoOffice office(launch);
  office.SetLimits({.callTimeoutSeconds = 30});
  ScriptedMessages messages;
  ErrorReport report(messages);
  // The office crashes while the first document is open, during the pause before the save.
  qint64 killedPid = 0;
  WindowRecipe sequence(office, [&] {
    if (killedPid == 0 && office.OfficePid() > 0 && sequence.HasDocument()) {
      killedPid = office.OfficePid();
      ::kill(static_cast<pid_t>(killedPid), SIGKILL);
    }
  });

  const QString firstOutput = DeriveOutputPath(first, OutputChoice::SourceFolder, {});
  NumberedProcedure crashed(report, "in Test ");
  sequence.Convert(crashed, first, firstOutput);
  ASSERT_GT(killedPid, 0);
  ASSERT_FALSE(messages.Shown().isEmpty());
  // The first step after the crash that needs the office tells what happened.
  EXPECT_TRUE(messages.Shown()[0].text.startsWith(
      "The office ended while first.ods was open in it (it may have crashed or been stopped)"))
      << qPrintable(messages.Shown()[0].text);
  EXPECT_TRUE(messages.Shown()[0].text.contains("at line 160"))
      << qPrintable(messages.Shown()[0].text);
  // Nothing half-written and no lock file are left beside the sources.
  EXPECT_FALSE(QFile::exists(firstOutput));
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList({"first.ods", "second.ods"}));

  messages.Clear();
  const QString secondOutput = DeriveOutputPath(second, OutputChoice::SourceFolder, {});
  NumberedProcedure next(report, "in Test ");
  sequence.Convert(next, second, secondOutput);
  EXPECT_TRUE(messages.Shown().isEmpty()) << qPrintable(messages.ShownTexts().join("\n"));
  EXPECT_TRUE(ReadAll(secondOutput).contains("cell of second.ods"));
  EXPECT_NE(office.OfficePid(), killedPid);
  office.Shutdown();
  EXPECT_TRUE(WaitForNoOfficeUsing(profiles.path()).isEmpty());
}

// The window's run: an office over its memory allowance fails that file at the load with
// its own text, and the next file converts in a new office.
TEST(OfficeRecoveryTest, OfficeOverItsMemoryAllowanceFailsTheLoadAndTheNextFileGetsANewOffice) {
  QTemporaryDir dir;
  QTemporaryDir profiles;
  ASSERT_TRUE(dir.isValid() && profiles.isValid());
  const QString bomb = dir.filePath("bomb.ods");
  const QString next = dir.filePath("next.ods");
  ASSERT_TRUE(WriteOds(bomb, {Sheet{"Bomb", {{1}}, 1048576, 256}}));
  ASSERT_TRUE(WriteOds(next, {Sheet{"S", {{QStringLiteral("cell of next")}}}}));
  OfficeLaunch launch;
  launch.headless = true;
  launch.profileRoot = profiles.path();
  UnoOffice office(launch);
  office.SetLimits({.callTimeoutSeconds = 300, .memoryLimitMb = 1536});
  ScriptedMessages messages;
  ErrorReport report(messages);
  QList<qint64> offices;
  WindowRecipe sequence(
      office,
      [&] {
        if (sequence.HasDocument()) offices << office.OfficePid();
      },
      [] {
        static float t = 0;
        return t += 1.0f;
      });

  NumberedProcedure first(report, "in Test ");
  sequence.Convert(first, bomb, DeriveOutputPath(bomb, OutputChoice::SourceFolder, {}));
  ASSERT_FALSE(messages.Shown().isEmpty());
  EXPECT_TRUE(messages.Shown()[0].text.startsWith(
      "bomb.ods: the office ran out of its memory allowance (1536 MB) and was stopped.\r\n"
      "in Test at line 146"))
      << qPrintable(messages.ShownTexts().join("\n---\n"));
  EXPECT_TRUE(offices.isEmpty());
  EXPECT_FALSE(QFile::exists(DeriveOutputPath(bomb, OutputChoice::SourceFolder, {})));

  messages.Clear();
  const QString output = DeriveOutputPath(next, OutputChoice::SourceFolder, {});
  NumberedProcedure again(report, "in Test ");
  sequence.Convert(again, next, output);
  EXPECT_TRUE(messages.Shown().isEmpty()) << qPrintable(messages.ShownTexts().join("\n"));
  EXPECT_TRUE(ReadAll(output).contains("cell of next"));
  // The office over its allowance is gone, not left beside its successor.
  EXPECT_EQ(OfficeProcessesUsing(profiles.path()).size(), 1);
}

TEST(OfficeRecoveryTest, OfficeIsRestartedBetweenFilesAfterTheSetNumberOfDocuments) {
  QTemporaryDir dir;
  QTemporaryDir profiles;
  ASSERT_TRUE(dir.isValid() && profiles.isValid());
  OfficeLaunch launch;
  launch.headless = true;
  launch.profileRoot = profiles.path();
  UnoOffice office(launch);
  office.SetLimits({.restartAfterDocuments = 1});
  ScriptedMessages messages;
  ErrorReport report(messages);
  // The office that holds each document while it is open.
  QList<qint64> pidsWithDocument;
  WindowRecipe sequence(office, [&] {
    if (sequence.HasDocument()) pidsWithDocument << office.OfficePid();
  });

  QSet<qint64> offices;
  for (const QString name : {"one.ods", "two.ods", "three.ods"}) {
    const QString source = MakeSheet(dir, name);
    const QString output = DeriveOutputPath(source, OutputChoice::SourceFolder, {});
    pidsWithDocument.clear();
    NumberedProcedure procedure(report, "in Test ");
    sequence.Convert(procedure, source, output);
    EXPECT_TRUE(messages.Shown().isEmpty()) << qPrintable(messages.ShownTexts().join("\n"));
    EXPECT_TRUE(ReadAll(output).contains(QStringLiteral("cell of %1").arg(name).toUtf8()))
        << qPrintable(name);
    // Never restarted while a document is open.
    ASSERT_FALSE(pidsWithDocument.isEmpty());
    EXPECT_EQ(QSet<qint64>(pidsWithDocument.begin(), pidsWithDocument.end()).size(), 1)
        << qPrintable(name);
    offices << pidsWithDocument.first();
    // The replaced office is gone, not left running beside the new one.
    EXPECT_LE(OfficeProcessesUsing(profiles.path()).size(), 1);
  }
  EXPECT_EQ(offices.size(), 3);
}

// An office that a large document has made grow is restarted before the next file (never
// under a document), while one that stays near its warm size goes on.
TEST(OfficeRecoveryTest, OfficeThatHasGrownPastItsBoundIsRestartedBeforeTheNextFile) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString small = MakeSheet(dir, "small.ods");
  // 30,000 cells of text: tens of MB more for the office to hold.
  QList<QList<QVariant>> rows;
  for (int row = 0; row < 1000; ++row) {
    QList<QVariant> cells;
    for (int column = 0; column < 30; ++column) {
      cells << QStringLiteral("row %1 column %2").arg(row).arg(column);
    }
    rows << cells;
  }
  const QString large = dir.filePath("large.ods");
  ASSERT_TRUE(WriteOds(large, {Sheet{"S", rows}}));
  const QString last = MakeSheet(dir, "last.ods");

  const struct {
    int growthMb;
    int offices;
  } cases[] = {{8, 2}, {0, 1}, {4096, 1}};
  for (const auto& row : cases) {
    SCOPED_TRACE(row.growthMb);
    QTemporaryDir profiles;
    ASSERT_TRUE(profiles.isValid());
    OfficeLaunch launch;
    launch.headless = true;
    launch.profileRoot = profiles.path();
    UnoOffice office(launch);
    office.SetLimits({.restartAfterDocuments = 0, .restartGrowthMb = row.growthMb});
    ScriptedMessages messages;
    ErrorReport report(messages);
    QList<qint64> pidsWithDocument;
    WindowRecipe sequence(office, [&] {
      if (sequence.HasDocument()) pidsWithDocument << office.OfficePid();
    });
    QList<qint64> offices;
    for (const QString& source : {small, large, last}) {
      const QString output = DeriveOutputPath(source, OutputChoice::SourceFolder, {});
      pidsWithDocument.clear();
      NumberedProcedure procedure(report, "in Test ");
      sequence.Convert(procedure, source, output);
      EXPECT_TRUE(messages.Shown().isEmpty()) << qPrintable(messages.ShownTexts().join("\n"));
      EXPECT_TRUE(QFileInfo(output).size() > 0) << qPrintable(source);
      ASSERT_FALSE(pidsWithDocument.isEmpty());
      EXPECT_EQ(QSet<qint64>(pidsWithDocument.begin(), pidsWithDocument.end()).size(), 1);
      offices << pidsWithDocument.first();
      EXPECT_LE(OfficeProcessesUsing(profiles.path()).size(), 1);
    }
    // The large document ran in the warm office; only the file after it may get a new one.
    EXPECT_EQ(offices[0], offices[1]);
    EXPECT_EQ(QSet<qint64>(offices.begin(), offices.end()).size(), row.offices);
  }
}

// A document whose close failed stays counted as open only while someone holds it: once
// released, the office is restarted after its share of documents as usual.
TEST(OfficeRecoveryTest, ReleasedDocumentNoLongerHoldsOffTheRestart) {
  QTemporaryDir dir;
  QTemporaryDir profiles;
  ASSERT_TRUE(dir.isValid() && profiles.isValid());
  const QString source = dir.filePath("kept.ods");
  ASSERT_TRUE(WriteOds(source, {Sheet{"S", {{QStringLiteral("value")}}}}));
  OfficeLaunch launch;
  launch.headless = true;
  launch.profileRoot = profiles.path();
  UnoOffice office(launch);
  office.SetLimits({.restartAfterDocuments = 1});
  OfficeRef document = office.LoadComponentFromUrl(
      office.CreateInstance(office.CreateServiceManager(), "com.sun.star.frame.Desktop"),
      FileUrlFromPath(source), "_blank", 0, {});
  ASSERT_TRUE(document);
  const qint64 first = office.OfficePid();
  // Open: the office is not restarted under it.
  office.CreateServiceManager();
  EXPECT_EQ(office.OfficePid(), first);
  // Never closed (as after a close that failed), but let go of.
  document.reset();
  office.CreateServiceManager();
  EXPECT_NE(office.OfficePid(), first);
  EXPECT_EQ(OfficeProcessesUsing(profiles.path()).size(), 1);
}

}  // namespace
}  // namespace tessaly
