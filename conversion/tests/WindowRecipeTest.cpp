#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <ostream>

#include "conversion/output/OutputNaming.h"
#include "conversion/output/OutputPlan.h"
#include "conversion/window/WindowRecipe.h"
#include "core/NumberedProcedure.h"
#include "tests/support/NonFileEntries.h"
#include "tests/support/QStringPrinter.h"
#include "tests/support/RecordingOffice.h"
#include "tests/support/ScriptedMessages.h"

namespace tessaly {
namespace {

const QString kLocation = QStringLiteral("in Test.Convert ");

class WindowRecipeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    m_office.documentRules = true;
    m_source = m_dir.filePath(QStringLiteral("a b#1.ods"));
    m_output = m_dir.filePath(QStringLiteral("a b#1.html"));
    QFile source(m_source);
    ASSERT_TRUE(source.open(QIODevice::WriteOnly) && source.write("a spreadsheet") > 0);
  }

  // Converts one file and answers the steps that were reported, in order.
  QList<int> Convert(const QString& source, const QString& output) {
    const int before = m_messages.Shown().size();
    NumberedProcedure procedure(m_report, kLocation);
    m_sequence.Convert(procedure, source, output);
    QList<int> steps;
    for (int i = before; i < m_messages.Shown().size(); ++i) {
      const QString text = m_messages.Shown()[i].text;
      const int at = text.indexOf(QStringLiteral("at line "));
      steps << text.mid(at + 8).section(QLatin1Char('\r'), 0, 0).toInt();
    }
    return steps;
  }

  QTemporaryDir m_dir;
  QString m_source;
  QString m_output;
  RecordingOffice m_office;
  float m_clock = 100.0f;
  // Every event pass stands in the call log where it happens. The clock moves on half a
  // second per look, so the pause passes events exactly once and ends without waiting.
  WindowRecipe m_sequence{m_office, [this] { m_office.calls << QStringLiteral("events"); },
                          [this] { return m_clock += 0.5f; }};
  ScriptedMessages m_messages;
  ErrorReport m_report{m_messages};
};

// One file: the office loads the source hidden with macros off, saves it once through the
// HTML filter into a private folder beside the output (named as the output, so that its
// links are made from there), and closes it last; the page is moved into place, nothing is
// left beside it and nothing is reported.
TEST_F(WindowRecipeTest, OneFileIsSavedAsAPageBesideItsOutputAndClosed) {
  EXPECT_EQ(Convert(m_source, m_output), QList<int>{});
  EXPECT_TRUE(m_messages.Shown().isEmpty());

  const QStringList loads = m_office.calls.filter(QStringLiteral("LoadComponentFromUrl("));
  ASSERT_EQ(loads.size(), 1) << qPrintable(m_office.calls.join(u'\n'));
  for (const QString& part :
       {"\"" + FileUrlFromPath(m_source) + "\":QString", QStringLiteral("Hidden=\"true\":bool"),
        QStringLiteral("MacroExecutionMode=\"0\":short")}) {
    EXPECT_TRUE(loads[0].contains(part)) << qPrintable(loads[0]) << " lacks " << qPrintable(part);
  }
  EXPECT_TRUE(FileUrlFromPath(m_source).contains(QStringLiteral("a%20b%231.ods")));

  const QStringList saves = m_office.calls.filter(QStringLiteral("ExecuteDispatch("));
  ASSERT_EQ(saves.size(), 1) << qPrintable(m_office.calls.join(u'\n'));
  const QRegularExpression saveAs(
      QStringLiteral("\".uno:SaveAs\".*\\[URL=\"") +
      QRegularExpression::escape(FileUrlFromPath(m_dir.path())) +
      QStringLiteral("/\\.tessaly-[0-9a-f]{16}-[0-9]+-[0-9a-f]{16}/a%20b%231\\.html\":QString, "
                     "FilterName=\"HTML \\(StarCalc\\)\":QString\\]"));
  EXPECT_TRUE(saveAs.match(saves[0]).hasMatch()) << qPrintable(saves[0]);

  const QStringList officeCalls = m_office.calls.filter(QStringLiteral("("));
  EXPECT_TRUE(officeCalls.last().startsWith(QStringLiteral("Close(Document#")))
      << qPrintable(officeCalls.join(u'\n'));
  EXPECT_EQ(m_office.calls.filter(QStringLiteral("Close(")).size(), 1);
  EXPECT_FALSE(m_sequence.HasDocument());

  EXPECT_TRUE(QFile::exists(m_output));
  EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            (QStringList{"a b#1.html", "a b#1.ods"}));
}

TEST_F(WindowRecipeTest, UnreachableOfficeReportsEveryDependentStepAndPassesTheRest) {
  m_office.failing << QStringLiteral("CreateServiceManager");
  EXPECT_EQ(Convert(m_source, m_output),
            (QList<int>{142, 144, 146, 148, 150, 152, 160, 162, 164, 170}));
  // Only the service manager is ever asked for: nothing else can be reached without it.
  EXPECT_EQ(m_office.calls.filter(QStringLiteral("(")),
            QStringList(3, QStringLiteral("CreateServiceManager()")));
  EXPECT_EQ(m_messages.Shown().first().title, QStringLiteral("Application Error"));
  EXPECT_TRUE(m_messages.Shown().first().text.startsWith(
      QStringLiteral("CreateServiceManager failed\r\nin Test.Convert at line 142\r\r")));
}

// The previous file's document stays open when its close fails; a save sent to its frame
// would write that document under the next file's name.
TEST_F(WindowRecipeTest, FailedLoadFailsTheSaveInsteadOfSavingTheDocumentBefore) {
  m_office.failing << QStringLiteral("Close");
  ASSERT_EQ(Convert(m_source, m_output), QList<int>{170});
  m_office.failing = {QStringLiteral("LoadComponentFromUrl")};
  m_office.calls.clear();
  const QString second = m_dir.filePath(QStringLiteral("second.html"));
  const int before = m_messages.Shown().size();
  EXPECT_EQ(Convert(m_source, second), (QList<int>{146, 150, 152, 164, 170}));
  EXPECT_TRUE(m_office.calls.filter(QStringLiteral("ExecuteDispatch")).isEmpty())
      << qPrintable(m_office.calls.join("\n"));
  EXPECT_FALSE(QFile::exists(second));
  const QString saveReport = m_messages.Shown()[before + 3].text;
  EXPECT_TRUE(saveReport.startsWith(
      QStringLiteral("Cannot save %1: its document was not loaded.\r\n").arg(second)))
      << qPrintable(saveReport);
  EXPECT_FALSE(saveReport.contains(QStringLiteral("saved")));
}

TEST_F(WindowRecipeTest, SaveThatFailsOrWritesNothingIsReportedAndLeavesTheOldResult) {
  QFile old(m_output);
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  old.write("earlier result");
  old.close();
  m_office.saveReportsFailure = true;
  EXPECT_EQ(Convert(m_source, m_output), QList<int>{164});
  ASSERT_TRUE(old.open(QIODevice::ReadOnly));
  EXPECT_EQ(old.readAll(), QByteArray("earlier result"));
  old.close();
  EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            (QStringList{"a b#1.html", "a b#1.ods"}));
  m_office.saveReportsFailure = false;
  m_office.saveWritesNothing = true;
  EXPECT_EQ(Convert(m_source, m_dir.filePath(QStringLiteral("never.html"))), QList<int>{164});
  EXPECT_TRUE(m_messages.Shown().last().text.contains(QStringLiteral("was not written")));
}

// A source that is no file fails its load at once, never opened: a FIFO would hold the
// window's office for ever (here a writer lets a wrongly opened one go after 20 s). A result
// whose place holds something that is no file fails the save and leaves it as it was.
TEST_F(WindowRecipeTest, WhatIsNoFileFailsAtOnceAndIsNeverReplaced) {
  OutputPlan plan;
  m_sequence.SetOutputPlan(&plan);
  QString error;
  const QString fifo = m_dir.filePath(QStringLiteral("fifo.ods"));
  ASSERT_TRUE(MakeNonFileEntry(NonFileEntry::Fifo, fifo, &error)) << qPrintable(error);
  QProcess writer;
  writer.start(QStringLiteral("sh"),
               {QStringLiteral("-c"), QStringLiteral("sleep 20; : > \"$0\""), fifo});
  ASSERT_TRUE(writer.waitForStarted());
  EXPECT_EQ(Convert(fifo, m_dir.filePath(QStringLiteral("fifo.html"))),
            (QList<int>{146, 150, 152, 164, 170}));
  EXPECT_TRUE(m_messages.Shown()[m_messages.Shown().size() - 5].text.contains(
      QStringLiteral(": a FIFO, not a file.")))
      << qPrintable(m_messages.Shown()[m_messages.Shown().size() - 5].text);
  EXPECT_EQ(writer.state(), QProcess::Running) << "the FIFO was opened";
  writer.kill();
  writer.waitForFinished();

  for (const NonFileEntry kind :
       {NonFileEntry::Fifo, NonFileEntry::Socket, NonFileEntry::Folder, NonFileEntry::CharDevice}) {
    SCOPED_TRACE(NameOf(kind).toStdString());
    if (kind == NonFileEntry::CharDevice && ::geteuid() != 0) continue;  // root only
    const QString output =
        m_dir.filePath(QStringLiteral("out-%1.html").arg(static_cast<int>(kind)));
    ASSERT_TRUE(MakeNonFileEntry(kind, output, &error)) << qPrintable(error);
    const QString type = TypeAt(output);
    EXPECT_EQ(Convert(m_source, output), QList<int>{164});
    EXPECT_TRUE(m_messages.Shown().last().text.contains(
        QStringLiteral(", not a file, and is never replaced")))
        << qPrintable(m_messages.Shown().last().text);
    EXPECT_EQ(TypeAt(output), type);
  }
}

TEST(PauseTest, WaitsTheGivenSecondsAndEndsAtMidnight) {
  int pumped = 0;
  float clock = 10.0f;
  Pause(
      1, [&] { ++pumped; }, [&] { return clock += 0.25f; });
  EXPECT_EQ(pumped, 3);  // looks at 10.25 (start), 10.5, 10.75, 11.0 (pumps), 11.25 ends

  pumped = 0;
  float nearMidnight = 86399.5f;
  Pause(
      1, [&] { ++pumped; },
      [&] {
        nearMidnight += 0.25f;
        return nearMidnight >= 86400.0f ? nearMidnight - 86400.0f : nearMidnight;
      });
  EXPECT_EQ(pumped, 0);  // 86399.75 is the start; 86400 reads 0.0, earlier than the start: ends
}

}  // namespace
}  // namespace tessaly
