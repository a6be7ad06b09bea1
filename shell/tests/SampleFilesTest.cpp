/*
 * Exercises SampleFiles against a real program folder in a temporary directory. It records the
 * Samples folder into a settings file kept there, reads the scrambled value back, and presses the
 * load command into a JobListModel. Messages are scripted, the opener only collects URLs and the
 * yield only counts calls. Tests can thus check the question asked, what would be opened and how
 * many characters were scrambled.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QList>
#include <QTemporaryDir>
#include <QUrl>
#include <ostream>

#include "core/SettingsKeys.h"
#include "core/SettingsStore.h"
#include "joblist/JobListModel.h"
#include "shell/SampleFiles.h"
#include "shell/Scramble.h"
#include "tests/support/QStringPrinter.h"
#include "tests/support/ScriptedMessages.h"

namespace tessaly {
namespace {

const QString kTitle = QStringLiteral("Tessaly Spreadsheet to HTML");

// A program folder with a Samples folder and a settings file of its own, all in a
// temporary folder.
class SampleFilesTest : public testing::Test {
 protected:
  // Only program/Samples is made here; the tests add files or remove the folder themselves.
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("program/Samples")));
  }

  QString ProgramFolder() const { return m_dir.path() + QStringLiteral("/program"); }
  QString Sample(const QString& name) const { return ProgramFolder() + "/Samples/" + name; }

  void MakeSamples(const QStringList& names) {
    for (const QString& name : names) {
      QFile file(Sample(name));
      ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << name.toStdString();
    }
  }

  QStringList ListTexts() const {
    QStringList texts;
    for (int i = 1; i <= m_list.Count(); ++i) texts.append(m_list.TextAt(i));
    return texts;
  }

  // Unscrambles the stored value and turns each code back into a byte decoded as a file name, so a
  // non-ASCII name such as "Übersicht.ods" compares as text; a missing setting reads as "?".
  QString RecordedPlainText() {
    return QFile::decodeName(
        Scramble::UnscrambleText(m_settings.GetSetting(settings::kSnapshot, QStringLiteral("?")),
                                 SampleFiles::kScrambleKey, [] {})
            .toLatin1());
  }

  void Press() { m_samples.LoadSamplesClicked(m_list, kTitle); }

  // Declared before the settings and the samples, whose initializers use its path, so it exists
  // when they are built.
  QTemporaryDir m_dir;
  SettingsStore m_settings{m_dir.filePath(QStringLiteral("Morvane.ini"))};
  ScriptedMessages m_messages;
  QList<QUrl> m_opened;
  int m_yields = 0;
  // The opener collects every URL and the yield counts calls, so nothing is opened on the desktop.
  SampleFiles m_samples{m_settings, m_messages, ProgramFolder(),
                        [this](const QUrl& url) { m_opened.append(url); }, [this] { ++m_yields; }};
  JobListModel m_list;
};

TEST_F(SampleFilesTest, SnapshotOfEveryCodeSurvivesTheSettingsFile) {
  QString everyCode;
  for (int code = 1; code <= 255; ++code) everyCode.append(QChar(code));
  // The plain text whose scrambled form holds every code once.
  const QString plain = Scramble::UnscrambleText(everyCode, SampleFiles::kScrambleKey, [] {});
  m_settings.SaveSetting(settings::kSnapshot,
                         Scramble::ScrambleText(plain, SampleFiles::kScrambleKey, [] {}));

  // Reopening reads the file afresh, so every code from 1 to 255, control characters included,
  // must survive being written and read back.
  SettingsStore reopened(m_settings.FilePath());
  const QString stored = reopened.GetSetting(settings::kSnapshot, QString());
  EXPECT_EQ(stored, everyCode);
  EXPECT_EQ(Scramble::UnscrambleText(stored, SampleFiles::kScrambleKey, [] {}), plain);
}

TEST_F(SampleFilesTest, RecordsTheSampleFilesScrambled) {
  MakeSamples({QStringLiteral("b-prices.ods"), QStringLiteral("A tabs.ods"),
               QStringLiteral("Übersicht.ods")});
  ASSERT_TRUE(QDir(ProgramFolder()).mkpath(QStringLiteral("Samples/not-a-file")));

  m_samples.RecordSampleFiles();

  const QString stored = m_settings.GetSetting(settings::kSnapshot, QString());
  EXPECT_NE(stored, RecordedPlainText()) << "the setting holds the scrambled form";
  // The subfolder is left out, the paths are full and joined by '|', and they come in this order.
  EXPECT_EQ(RecordedPlainText(),
            QStringList({Sample("A tabs.ods"), Sample("b-prices.ods"), Sample("Übersicht.ods")})
                .join(u'|'));
  // The yield runs once for each scrambled character.
  EXPECT_EQ(m_yields, stored.size());
}

TEST_F(SampleFilesTest, EmptyOrMissingFolderRecordsEmptyTextAndAddsNothing) {
  m_samples.RecordSampleFiles();
  EXPECT_EQ(m_settings.GetSetting(settings::kSnapshot, QStringLiteral("?")), "")
      << "an empty value makes the next start record again";

  ASSERT_TRUE(QDir(ProgramFolder()).rmdir(QStringLiteral("Samples")));
  m_samples.RecordSampleFiles();
  EXPECT_EQ(m_settings.GetSetting(settings::kSnapshot, QStringLiteral("?")), "");

  // The load command still runs with nothing recorded; its only message is the folder question.
  Press();
  EXPECT_TRUE(ListTexts().isEmpty());
  EXPECT_EQ(m_messages.Shown().size(), 1);
}

TEST_F(SampleFilesTest, AddsExistingUnlistedSamplesOnceAndAsksEachTime) {
  MakeSamples({QStringLiteral("a.ods"), QStringLiteral("b.ods"), QStringLiteral("c.ods"),
               QStringLiteral("d.ods")});
  m_samples.RecordSampleFiles();
  // Recorded, then deleted: it is skipped because it no longer exists, while the file made after
  // recording is never added because it was never recorded.
  ASSERT_TRUE(QFile::remove(Sample("b.ods")));
  MakeSamples({QStringLiteral("after-recording.ods")});
  m_list.AddJobFile(Sample("c.ods"));
  // Paths are compared by exact characters, so another letter case is another item.
  const QString otherCase = ProgramFolder() + QStringLiteral("/Samples/D.ods");
  m_list.AddJobFile(otherCase);

  // The second press finds every existing recorded file already listed and adds nothing, yet asks
  // the question again.
  Press();
  Press();

  EXPECT_EQ(ListTexts(),
            QStringList({Sample("c.ods"), otherCase, Sample("a.ods"), Sample("d.ods")}));
  ASSERT_EQ(m_messages.Shown().size(), 2);
  for (const auto& shown : m_messages.Shown()) {
    EXPECT_EQ(shown.title, kTitle);
    EXPECT_EQ(shown.text, SampleFiles::kOpenFolderQuestion);
    EXPECT_EQ(shown.buttons, MessageButtons::YesNo);
    EXPECT_EQ(shown.icon, MessageIcon::None);
  }
  EXPECT_TRUE(m_opened.isEmpty()) << "No opens nothing";
}

TEST_F(SampleFilesTest, MissingSnapshotAddsNothingButStillAsks) {
  // Read with the default "False", which unscrambles to no path.
  Press();
  EXPECT_TRUE(ListTexts().isEmpty());
  EXPECT_EQ(m_messages.Shown().size(), 1);
}

TEST_F(SampleFilesTest, YesOpensTheSamplesFolder) {
  // Yes is the scripted answer to the folder question.
  m_messages.AnswerNext(MessageAnswer::Yes);
  Press();
  ASSERT_EQ(m_opened.size(), 1);
  // The URL keeps the trailing slash of the Samples folder.
  EXPECT_EQ(m_opened[0], QUrl::fromLocalFile(ProgramFolder() + "/Samples/"));
  EXPECT_TRUE(m_opened[0].toString().endsWith(QStringLiteral("/Samples/")))
      << m_opened[0].toString().toStdString();
}

TEST_F(SampleFilesTest, FailureIsReportedAtStep100AndEndsTheCommand) {
  // A value edited by hand to characters beyond single bytes cannot be unscrambled.
  m_settings.SaveSetting(settings::kSnapshot, QStringLiteral("\u20AC"));
  Press();
  // The failure ends the command before the question, so the error report is the only message.
  ASSERT_EQ(m_messages.Shown().size(), 1) << "the report only, no question";
  EXPECT_EQ(m_messages.Shown()[0].title, "Application Error");
  EXPECT_TRUE(m_messages.Shown()[0].text.contains(SampleFiles::kLocation + "at line 100"))
      << m_messages.Shown()[0].text.toStdString();
  EXPECT_TRUE(m_opened.isEmpty());
}

}  // namespace
}  // namespace tessaly
