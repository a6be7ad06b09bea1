/*
 * Tests BatchRun, the window's run over its file list, against a fake view, a recording office and
 * scripted message boxes. BatchRun is given the title, a pump callback and a clock that advances
 * by 0.5 on every read. The pump calls m_onPump, which tests replace to act in the middle of a
 * run: clicking again, adding items to the list or renaming the output folder. Checks cover the
 * view's sequence of progress events, the boxes shown in order, the files written beside the
 * sources or in a chosen folder, and the calls made to the office.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>

#include "conversion/output/OutputNaming.h"
#include "conversion/window/BatchRun.h"
#include "tests/support/RecordingOffice.h"
#include "tests/support/ScriptedMessages.h"

namespace tessaly {
namespace {

// Every closing box such as "Done." or "No files added." carries this as its title.
const QString kTitle = QStringLiteral("Tessaly Spreadsheet to HTML");

class FakeView : public BatchRunView {
 public:
  int JobCount() override { return static_cast<int>(list.size()); }
  // Indices are 1-based, so index 1 reads list[0].
  QString JobText(int index) override { return list.at(index - 1); }
  // option1 selects the chosen folder, and otherwise the source folder is taken, so exactly one of
  // the two is always selected.
  bool ChosenFolderSelected() override { return option1; }
  bool SourceFolderSelected() override { return !option1; }
  QString OutputFolderText() override { return text1; }
  void SetProgressValue(double percent) override {
    // The 'g' format with 17 digits prints the exact double, so 100/3 shows as 33.333333333333329
    // and any change in how the percentage is computed would show up.
    events << QStringLiteral("value %1").arg(percent, 0, 'g', 17);
  }
  void SetProgressCaption(const QString& caption) override {
    events << QStringLiteral("caption ") + caption;
  }
  void SetMousePointer(MousePointer pointer) override {
    // The pointer is recorded as its enum's number.
    events << QStringLiteral("pointer %1").arg(static_cast<int>(pointer));
  }

  QStringList list;
  bool option1 = false;
  QString text1;
  QStringList events;
};

class BatchRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    m_office.documentRules = true;
  }

  QString AddSource(const QString& name, const QByteArray& content = "a spreadsheet") {
    const QString path = m_dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(content) == content.size());
    // Each source also joins the view's list, so the order of AddSource calls is the order of the
    // run.
    m_view.list << path;
    return path;
  }

  // The boxes shown, in order: a report by its location and step, any other box by its
  // title and text, with a note when it is not a plain OK box without an icon.
  QStringList Reported() const {
    QStringList lines;
    for (const auto& shown : m_messages.Shown()) {
      // An error report is reduced to the part after its first "\r\n" and before the first "\r\r",
      // which the tests compare with "in ... at line N".
      if (shown.title == QStringLiteral("Application Error")) {
        lines
            << shown.text.section(QStringLiteral("\r\n"), 1).section(QStringLiteral("\r\r"), 0, 0);
        continue;
      }
      QString line = shown.title + QStringLiteral(": ") + shown.text;
      if (shown.buttons != MessageButtons::Ok) line += QStringLiteral(" [Yes/No]");
      if (shown.icon != MessageIcon::None) line += QStringLiteral(" [icon]");
      lines << line;
    }
    return lines;
  }

  QTemporaryDir m_dir;
  FakeView m_view;
  RecordingOffice m_office;
  ScriptedMessages m_messages;
  // By default the pump does nothing; tests replace this before calling Start.
  std::function<void()> m_onPump = [] {};
  float m_clock = 0.0f;
  // m_run is declared last because members are built in declaration order, so the view, messages
  // and m_onPump exist before BatchRun receives them.
  BatchRun m_run{m_view, m_messages, [] { return kTitle; }, [this] { m_onPump(); },
                 [this] { return m_clock += 0.5f; }};
};

TEST_F(BatchRunTest, ThreeFilesShowProgressConvertEachAndEndWithDone) {
  const QStringList sources = {AddSource("a.ods"), AddSource("b c.ods"), AddSource("d.ods")};
  m_run.Start(m_office);

  // Each file gives a value, a caption and pointer 11, in that order. After the last file, pointer
  // 0, value 0 and the caption "Progress Bar" put the bar back.
  EXPECT_EQ(m_view.events,
            (QStringList{"value 33.333333333333329", "caption Processing: a.ods", "pointer 11",
                         "value 66.666666666666657", "caption Processing: b c.ods", "pointer 11",
                         "value 100", "caption Processing: d.ods", "pointer 11", "pointer 0",
                         "value 0", "caption Progress Bar"}));
  EXPECT_EQ(Reported(), QStringList{kTitle + ": Done."});
  EXPECT_FALSE(m_run.Busy());
  for (const QString& source : sources) {
    const QString output = DeriveOutputPath(source, OutputChoice::SourceFolder, {});
    EXPECT_TRUE(QFile::exists(output)) << qPrintable(output);
    // Each source's file URL appears in exactly one office call.
    EXPECT_EQ(m_office.calls.filter(FileUrlFromPath(source)).size(), 1);
  }
}

// An empty file would become an empty table in the office; it fails at the load, and its
// save step writes nothing in its place.
TEST_F(BatchRunTest, EmptySourceFailsAtTheLoadAndTheNextFileConverts) {
  const QString empty = AddSource("empty.ods", {});
  const QString next = AddSource("next.ods");
  m_run.Start(m_office);
  QStringList expected;
  // The empty file yields one report per step, in this order, and the next file adds none.
  for (int step : {146, 150, 152, 164, 170}) {
    expected << QStringLiteral("in Tessaly2021/08/31.Form1.PushButton2_Click at line %1").arg(step);
  }
  expected << kTitle + ": Done.";
  EXPECT_EQ(Reported(), expected);
  EXPECT_TRUE(m_messages.Shown().first().text.contains("the file is empty"));
  EXPECT_FALSE(QFile::exists(DeriveOutputPath(empty, OutputChoice::SourceFolder, {})));
  EXPECT_TRUE(QFile::exists(DeriveOutputPath(next, OutputChoice::SourceFolder, {})));
  // Only the second file reaches the load, since the empty one is refused before it.
  EXPECT_EQ(m_office.calls.filter("LoadComponentFromUrl").size(), 1);
}

TEST_F(BatchRunTest, ChosenFolderReceivesTheResults) {
  AddSource("report.v2.ods");
  const QString out = m_dir.filePath("out");
  ASSERT_TRUE(QDir().mkpath(out));
  m_view.option1 = true;
  // A trailing slash in the folder text still gives out/report.v2.html.
  m_view.text1 = out + "/";
  m_run.Start(m_office);
  // Only the last suffix is replaced, so "report.v2.ods" becomes "report.v2.html".
  EXPECT_TRUE(QFile::exists(out + "/report.v2.html"));
  EXPECT_EQ(Reported(), QStringList{kTitle + ": Done."});
}

TEST_F(BatchRunTest, ASecondSourceWithTheSameResultFailsAtTheSaveNamingBoth) {
  ASSERT_TRUE(QDir().mkpath(m_dir.filePath("x")) && QDir().mkpath(m_dir.filePath("y")));
  const QString first = AddSource("x/a.ods");
  const QString second = AddSource("y/a.ods");
  const QString out = m_dir.filePath("out");
  ASSERT_TRUE(QDir().mkpath(out));
  m_view.option1 = true;
  // This time the folder text has no trailing slash.
  m_view.text1 = out;
  m_run.Start(m_office);
  const QString at164 = QStringLiteral("in Tessaly2021/08/31.Form1.PushButton2_Click at line 164");
  EXPECT_EQ(Reported(), (QStringList{at164, kTitle + ": Done."}));
  EXPECT_EQ(m_messages.Shown()[0].text.section(QStringLiteral("\r\n"), 0, 0).toStdString(),
            QStringLiteral("%1 was not converted: its result %2/a.html is also the result of %3.")
                .arg(second, out, first)
                .toStdString());
  // Only the first source's page was saved.
  EXPECT_EQ(m_office.calls.filter("ExecuteDispatch").size(), 1);

  // A new run starts afresh; beside its source, a page's result is the page itself.
  m_messages.Clear();
  m_office.calls.clear();
  // The list is reset, so the earlier clash does not carry over and first converts beside itself
  // again.
  m_view.list = {first};
  const QString page = AddSource("x/page.html");
  m_view.option1 = false;
  m_run.Start(m_office);
  EXPECT_EQ(Reported(), (QStringList{at164, kTitle + ": Done."}));
  EXPECT_EQ(m_messages.Shown()[0].text.section(QStringLiteral("\r\n"), 0, 0).toStdString(),
            QStringLiteral("%1 was not converted: its result would replace the file itself.")
                .arg(page)
                .toStdString());
  // The only save is first's, because the page's result would be the page itself.
  EXPECT_EQ(m_office.calls.filter("ExecuteDispatch").size(), 1);
}

TEST_F(BatchRunTest, EmptyListSaysSoAndTouchesNothing) {
  m_run.Start(m_office);
  EXPECT_EQ(Reported(), QStringList{kTitle + ": No files added."});
  EXPECT_TRUE(m_view.events.isEmpty());
  EXPECT_TRUE(m_office.calls.isEmpty());
  EXPECT_FALSE(m_run.Busy());
}

TEST_F(BatchRunTest, ChosenFolderThatIsNoFolderStopsTheRunBeforeAnyFile) {
  AddSource("a.ods");
  QFile(m_dir.filePath("plain")).open(QIODevice::WriteOnly);
  // An empty text, a missing path and a plain file are all refused with the same box.
  for (const QString& folder : {QString(), m_dir.filePath("missing"), m_dir.filePath("plain")}) {
    m_messages.Clear();
    m_view.option1 = true;
    m_view.text1 = folder;
    m_run.Start(m_office);
    EXPECT_EQ(Reported(),
              QStringList{kTitle + ": Folder does not exist. Please select another folder."})
        << qPrintable(folder);
  }
  // None of the three attempts reached the office or the progress bar.
  EXPECT_TRUE(m_office.calls.isEmpty());
  EXPECT_TRUE(m_view.events.isEmpty());

  // With the results beside their sources the folder text does not matter.
  m_messages.Clear();
  m_view.option1 = false;
  m_run.Start(m_office);
  EXPECT_EQ(Reported(), QStringList{kTitle + ": Done."});
}

TEST_F(BatchRunTest, SecondClickDuringARunIsIgnored) {
  AddSource("a.ods");
  AddSource("b.ods");
  int nested = 0;
  // Only the first pump clicks again, and that nested Start must find the run busy and return
  // without converting.
  m_onPump = [&] {
    if (nested++ == 0) {
      m_run.Start(m_office);
      EXPECT_TRUE(m_run.Busy());
    }
  };
  m_run.Start(m_office);
  EXPECT_EQ(Reported(), QStringList{kTitle + ": Done."});
  // Two loads, one per file, show that the nested Start added no work.
  EXPECT_EQ(m_office.calls.filter("LoadComponentFromUrl").size(), 2);
  EXPECT_FALSE(m_run.Busy());
}

TEST_F(BatchRunTest, UnreachableOfficeReportsEachFilesStepsAndStillEndsWithDone) {
  AddSource("a.ods");
  AddSource("b.ods");
  // With the service manager failing, every file reports its full list of steps and the run still
  // ends normally.
  m_office.failing << "CreateServiceManager";
  m_run.Start(m_office);
  QStringList expected;
  for (int file = 0; file < 2; ++file) {
    for (int step : {142, 144, 146, 148, 150, 152, 160, 162, 164, 170}) {
      expected
          << QStringLiteral("in Tessaly2021/08/31.Form1.PushButton2_Click at line %1").arg(step);
    }
  }
  expected << kTitle + ": Done.";
  EXPECT_EQ(Reported(), expected);
  EXPECT_FALSE(m_run.Busy());
  // The bar is restored even after every file failed.
  EXPECT_EQ(m_view.events.last(), "caption Progress Bar");
}

TEST_F(BatchRunTest, ItemsAddedDuringTheRunWaitForTheNextOneButCountInTheBar) {
  AddSource("a.ods");
  AddSource("b.ods");
  bool added = false;
  m_onPump = [&] {
    if (!added) {
      added = true;
      // The item is added at the first pump, while a.ods is being processed.
      AddSource("late.ods");
    }
  };
  m_run.Start(m_office);
  EXPECT_EQ(m_office.calls.filter("LoadComponentFromUrl").size(), 2);
  EXPECT_TRUE(m_office.calls.filter("late").isEmpty());
  // The bar divides by the count at that moment: the second file is 2 of 3 by then.
  EXPECT_EQ(m_view.events.filter("value"),
            (QStringList{"value 50", "value 66.666666666666657", "value 0"}));
}

TEST_F(BatchRunTest, OutputFolderTextIsReadAgainForEveryFile) {
  AddSource("a.ods");
  AddSource("b.ods");
  const QString first = m_dir.filePath("first");
  const QString second = m_dir.filePath("second");
  ASSERT_TRUE(QDir().mkpath(first));
  ASSERT_TRUE(QDir().mkpath(second));
  m_view.option1 = true;
  m_view.text1 = first;
  // Once the first file is under way the user names another folder.
  m_onPump = [&] {
    // Once a load has been recorded the text changes, and b.ods, reading the text again, goes to
    // second.
    if (!m_office.calls.filter("LoadComponentFromUrl").isEmpty()) m_view.text1 = second;
  };
  m_run.Start(m_office);
  EXPECT_TRUE(QFile::exists(first + "/a.html"));
  EXPECT_TRUE(QFile::exists(second + "/b.html"));
  EXPECT_FALSE(QFile::exists(first + "/b.html"));
}

}  // namespace
}  // namespace tessaly
