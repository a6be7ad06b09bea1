// A hung office is killed by the call watchdog and replaced for the next file.
#include "conversion/OfficeSequence.h"
#include "conversion/OutputNaming.h"
#include "platform/UnoOffice.h"
#include "tests/support/OdsWriter.h"
#include "tests/support/ScriptedMessages.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <gtest/gtest.h>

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
  office.SetCallTimeout(3);
  ScriptedMessages messages;
  ErrorReport report(messages);
  // The office is stopped in the middle of the second file, once it has the document open.
  bool stopOffice = false;
  qint64 stoppedPid = 0;
  OfficeSequence sequence(office, [&] {
    if (stopOffice && stoppedPid == 0) {
      stoppedPid = office.OfficePid();
      ::kill(static_cast<pid_t>(stoppedPid), SIGSTOP);
    }
  }, [] {
    static float t = 0;
    return t += 1.0f;
  });

  NumberedProcedure warmUp(report, "in Test ");
  sequence.ConvertAsSteps(warmUp, first, DeriveOutputPath(first, OutputChoice::Option2, {}));
  ASSERT_TRUE(messages.Shown().isEmpty()) << qPrintable(messages.ShownTexts().join("\n"));

  // A stopped office takes calls and never answers them.
  stopOffice = true;
  QElapsedTimer timer;
  timer.start();
  NumberedProcedure hung(report, "in Test ");
  sequence.ConvertAsSteps(hung, second, DeriveOutputPath(second, OutputChoice::Option2, {}));
  EXPECT_LT(timer.elapsed(), 30000);
  ASSERT_FALSE(messages.Shown().isEmpty());
  const QString firstReport = messages.Shown()[0].text;
  EXPECT_TRUE(firstReport.contains("the office did not answer within 3 s")) << qPrintable(messages.ShownTexts().join("\n---\n"));
  ASSERT_GT(stoppedPid, 0);

  messages.Clear();
  const QString output = DeriveOutputPath(second, OutputChoice::Option2, {});
  NumberedProcedure again(report, "in Test ");
  sequence.ConvertAsSteps(again, second, output);
  EXPECT_TRUE(messages.Shown().isEmpty()) << qPrintable(messages.ShownTexts().join("\n"));
  EXPECT_TRUE(QFile::exists(output));
  EXPECT_NE(office.OfficePid(), stoppedPid);
  EXPECT_NE(::kill(static_cast<pid_t>(stoppedPid), 0), 0);  // the hung office is gone
}

}  // namespace
}  // namespace tessaly
