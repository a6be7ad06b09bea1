/*
 * Tests the start-up check that an office can be reached. CheckOfficeInstalled gets a probe, a
 * message sink, a title, a URL opener and an end-program callback. The callback here throws
 * ProgramEnded, so Check can tell whether the program would have ended without ending the test.
 * OfficeProgramTest points TESSALY_OFFICE at scripts in a temporary folder. It drives the real
 * UnoOffice probe through a missing office, a hanging one and one that ends at once, and restores
 * the variable afterwards.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <csignal>

#include "conversion/office-work/OfficeCheck.h"
#include "core/ProductConfig.h"
#include "office/UnoOffice.h"
#include "tests/support/ScriptedMessages.h"

namespace tessaly {
namespace {

struct ProgramEnded {};

class OfficeCheckTest : public ::testing::Test {
 protected:
  // Runs the check; answers whether the program was ended.
  bool Check(const OfficeProbe& probe) {
    // Returns true only when the end callback threw. A check that returns normally means start-up
    // goes on.
    try {
      CheckOfficeInstalled(
          probe, m_messages, QStringLiteral("Title"), [this](const QUrl& url) { m_opened << url; },
          [] { throw ProgramEnded(); });
    } catch (const ProgramEnded&) {
      return true;
    }
    return false;
  }
  ScriptedMessages m_messages;
  QList<QUrl> m_opened;
};

TEST_F(OfficeCheckTest, ReachableOfficeLetsStartUpFinishQuietly) {
  EXPECT_FALSE(Check([] { return true; }));
  EXPECT_TRUE(m_messages.Shown().isEmpty());
}

TEST_F(OfficeCheckTest, MissingOfficeAskedNoEndsWithoutOpeningAnything) {
  EXPECT_TRUE(Check([] { return false; }));
  ASSERT_EQ(m_messages.Shown().size(), 1);
  const auto& shown = m_messages.Shown()[0];
  EXPECT_EQ(shown.title, QStringLiteral("Title"));
  EXPECT_EQ(shown.buttons, MessageButtons::YesNo);
  EXPECT_EQ(shown.icon, MessageIcon::None);
  // Compared in full, with its \r\n line breaks and the support text, so any change of wording
  // fails this test.
  EXPECT_EQ(shown.text,
            "Error 214878392\r\n\r\nOpenOffice is required to run this software. It is not "
            "installed on this "
            "computer.\r\rWoud you like to open this site now?\r\n\r\n(If you think this error is "
            "a mistake and "
            "you have OpenOffice installed, please " +
                config::SupportRequest(
                    "a screenshot of this error message and a screenshot of the OpenOffice "
                    "'About' window") +
                ")");
  EXPECT_TRUE(m_opened.isEmpty());
}

TEST_F(OfficeCheckTest, MissingOfficeAskedYesOpensTheDownloadPageThenEnds) {
  m_messages.AnswerNext(MessageAnswer::Yes);
  // A probe that fails counts as an office that cannot be reached.
  EXPECT_TRUE(Check([]() -> bool { throw std::runtime_error("no office"); }));
  EXPECT_EQ(m_opened, QList<QUrl>{QUrl(config::kOfficeDownloadPage)});
}

// The start-up check with an office program of a test's choosing (TESSALY_OFFICE).
class OfficeProgramTest : public OfficeCheckTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    m_saved = qgetenv("TESSALY_OFFICE");
  }
  void TearDown() override {
    // qgetenv cannot tell unset from empty, so an empty saved value is restored as unset.
    if (m_saved.isEmpty())
      qunsetenv("TESSALY_OFFICE");
    else
      qputenv("TESSALY_OFFICE", m_saved);
  }

  // The window's own check against the office that TESSALY_OFFICE names.
  bool CheckWithTheWindowsProbe() {
    // Set before the office is made and probed, so the probe starts the script named by m_program.
    qputenv("TESSALY_OFFICE", m_program.toLocal8Bit());
    OfficeLaunch launch;
    launch.profileRoot = m_dir.filePath(QStringLiteral("profiles"));
    UnoOffice office(launch);
    return Check([&] { return ProbeOffice(office); });
  }

  QTemporaryDir m_dir;
  QString m_program;
  QByteArray m_saved;
};

TEST_F(OfficeProgramTest, AnOfficeThatHangsAtStartIsToldAsNotAnsweringAfterTheBoundAndIsStopped) {
  // Installed, starts, and never opens its pipe: it writes its process id and sleeps.
  m_program = m_dir.filePath(QStringLiteral("soffice"));
  const QString pidFile = m_dir.filePath(QStringLiteral("pid"));
  QFile script(m_program);
  ASSERT_TRUE(script.open(QIODevice::WriteOnly));
  // exec makes sleep take over the shell's process, so the recorded pid is the hanging process
  // itself.
  script.write(QStringLiteral("#!/bin/sh\necho $$ > '%1'\nexec sleep 300\n").arg(pidFile).toUtf8());
  script.close();
  // Without the owner's execute bit, the script could not be started at all.
  script.setPermissions(script.permissions() | QFileDevice::ExeOwner);

  QElapsedTimer timer;
  timer.start();
  EXPECT_TRUE(CheckWithTheWindowsProbe());
  // About 15 s, not the 60 s an office start may take elsewhere.
  EXPECT_GE(timer.elapsed(), 14000);
  EXPECT_LT(timer.elapsed(), 30000);

  ASSERT_EQ(m_messages.Shown().size(), 1);
  const auto& shown = m_messages.Shown()[0];
  EXPECT_EQ(shown.title, QStringLiteral("Title"));
  EXPECT_EQ(shown.buttons, MessageButtons::Ok);
  EXPECT_EQ(shown.text,
            QStringLiteral("The office was started (%1), but it did not answer within 15 seconds."
                           "\r\n\r\nIt may be stuck or damaged; closing other office windows or "
                           "restarting the computer may help.\r\n\r\nTessaly cannot work without "
                           "it and will close now.")
                .arg(m_program));
  EXPECT_TRUE(m_opened.isEmpty());
  // What was started is gone.
  QFile started(pidFile);
  ASSERT_TRUE(started.open(QIODevice::ReadOnly));
  const pid_t pid = started.readAll().trimmed().toInt();
  ASSERT_GT(pid, 0);
  // Signal 0 only checks that the process exists. -1 with ESRCH means no such process remains, so
  // the check stopped what it started.
  errno = 0;
  EXPECT_EQ(::kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

TEST_F(OfficeProgramTest, AMissingOfficeKeepsItsOwnMessageAndAnswers) {
  // The folder does not exist, so there is no program to start.
  m_program = m_dir.filePath(QStringLiteral("not-installed/soffice"));
  m_messages.AnswerNext(MessageAnswer::Yes);
  EXPECT_TRUE(CheckWithTheWindowsProbe());
  ASSERT_EQ(m_messages.Shown().size(), 1);
  EXPECT_EQ(m_messages.Shown()[0].text, OfficeMissingMessage());
  EXPECT_EQ(m_messages.Shown()[0].buttons, MessageButtons::YesNo);
  EXPECT_EQ(m_opened, QList<QUrl>{QUrl(config::kOfficeDownloadPage)});
}

TEST_F(OfficeProgramTest, AnOfficeThatEndsAtOnceIsToldWithItsOwnWords) {
  m_program = m_dir.filePath(QStringLiteral("soffice"));
  QFile script(m_program);
  ASSERT_TRUE(script.open(QIODevice::WriteOnly));
  // The script exits at once with code 4, and the message must quote that code. startsWith allows
  // further text after it.
  script.write("#!/bin/sh\nexit 4\n");
  script.close();
  script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
  EXPECT_TRUE(CheckWithTheWindowsProbe());
  ASSERT_EQ(m_messages.Shown().size(), 1);
  EXPECT_TRUE(m_messages.Shown()[0].text.startsWith(
      QStringLiteral(
          "The office was started (%1), but it did not answer: The office ended right after it was "
          "started (exit code 4).")
          .arg(m_program)))
      << qPrintable(m_messages.Shown()[0].text);
}

}  // namespace
}  // namespace tessaly
