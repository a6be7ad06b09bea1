// The real program's "convert" command with the real office, headless, on the options for
// large batches: sheets, split pages, pictures, mirrored trees, re-runs, file lists, shards,
// verbose calls and the log.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>

#include "cli/Shard.h"
#include "tests/support/HtmlCells.h"
#include "tests/support/OdsFixtures.h"
#include "tests/support/OfficeProcesses.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TestFiles.h"

namespace tessaly {
namespace {

// A small red picture.
const QByteArray kPng = QByteArray::fromBase64(
    "iVBORw0KGgoAAAANSUhEUgAAAAgAAAAICAIAAABLbSncAAAAEklEQVR4nGP4z8CAFWEXHbQSACj/"
    "P8Fu7N9hAAAAAElFTkSuQmCC");

using RunResult = ProgramRun;

// Every file below `folder` with one of the `patterns`, by path relative to it.
QStringList FilesBelow(const QString& folder, const QStringList& patterns = {QStringLiteral("*")}) {
  // Subfolders are walked with their names put in front, so results read like "b/deep/x.html"; the
  // patterns filter files only, never the folders walked, so a match is found at any depth, hidden
  // ones included.
  QStringList found;
  const QDir root(folder);
  for (const QString& path : root.entryList(patterns, QDir::Files | QDir::Hidden)) found << path;
  for (const QString& sub : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
    for (const QString& path : FilesBelow(root.filePath(sub), patterns)) found << sub + u'/' + path;
  }
  // Sorted, so a test compares with a fixed list whatever order the folder gives.
  found.sort();
  return found;
}

// Each test gets a fresh working folder and a separate folder for office profiles, both removed
// with the QTemporaryDir objects when the test ends.
class ConvertBatchTest : public ::testing::Test {
 protected:
  // Both temporary folders must exist, or every path a test builds would point nowhere.
  void SetUp() override { ASSERT_TRUE(m_dir.isValid() && m_profiles.isValid()); }

  QString Path(const QString& relative) const { return m_dir.filePath(relative); }

  // `tessaly convert` run in the test's folder, with `input` on its standard input.
  std::unique_ptr<QProcess> Start(const QStringList& arguments, const QByteArray& input = {}) {
    // Only starts the program; Finish waits for it, so a test can start several runs and collect
    // them later.
    auto process = std::make_unique<QProcess>();
    process->setProgram(ProgramPath());
    process->setArguments(QStringList{QStringLiteral("convert")} + arguments);
    process->setWorkingDirectory(m_dir.path());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // TESSALY_OFFICE_PROFILES is set to this test's own second folder, so runs of different tests
    // do not share it.
    environment.insert(QStringLiteral("TESSALY_OFFICE_PROFILES"), m_profiles.path());
    // Set only when a test puts its own office program in place, as the counting script test does.
    if (!m_office.isEmpty()) environment.insert(QStringLiteral("TESSALY_OFFICE"), m_office);
    process->setProcessEnvironment(environment);
    process->start();
    process->write(input);
    // Closing the write channel ends standard input even when `input` is empty, so a program
    // reading a list from "-" sees its end.
    process->closeWriteChannel();
    return process;
  }

  RunResult Finish(QProcess& process) { return FinishProgram(process); }

  RunResult Run(const QStringList& arguments, const QByteArray& input = {}) {
    return Finish(*Start(arguments, input));
  }

  void MakeSheet(const QString& relative, const QList<Sheet>& sheets,
                 const OdsExtras& extras = {}) {
    // The parent folders are made first, so nested paths such as "in/b/deep/x.ods" can be written.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(Path(relative)).absolutePath()));
    QString error;
    ASSERT_TRUE(WriteOds(Path(relative), sheets, extras, &error)) << qPrintable(error);
  }

  void MakeSimpleSheet(const QString& relative) {
    // The single cell names the file's own path, so a page's content shows which source it came
    // from.
    MakeSheet(relative, {Sheet{QStringLiteral("Data"), {{QStringLiteral("cell of ") + relative}}}});
  }

  // The sources each run's --json report holds, by status.
  QMap<QString, QStringList> Statuses(const QString& report) {
    // Groups the report's files by status, each source made relative to the test folder and each
    // group sorted, so one map comparison checks a whole run.
    QMap<QString, QStringList> statuses;
    const QJsonDocument document = QJsonDocument::fromJson(ReadAll(report));
    // A report that is not a JSON object fails the test and prints what was written.
    EXPECT_TRUE(document.isObject()) << ReadAll(report).constData();
    for (const QJsonValue& entry : document[QStringLiteral("files")].toArray()) {
      statuses[entry[QStringLiteral("status")].toString()]
          << QDir(m_dir.path()).relativeFilePath(entry[QStringLiteral("source")].toString());
    }
    for (QStringList& sources : statuses) sources.sort();
    return statuses;
  }

  QTemporaryDir m_dir;
  QTemporaryDir m_profiles;
  // The office the program starts, when not the one it finds itself.
  QString m_office;
};

// A document whose first sheet reads another one, with a hidden sheet, a picture and a
// sheet name that cannot be a file name.
class SheetTest : public ConvertBatchTest {
 protected:
  // Secret is the hidden sheet, as the message for a missing sheet lists it; the Summary formula
  // reads Data's cell, and "Q1|Q2" holds a character a file name cannot take.
  void SetUp() override {
    ConvertBatchTest::SetUp();
    OdsExtras extras;
    extras.embeddedPng = kPng;
    MakeSheet(QStringLiteral("book.ods"),
              {Sheet{QStringLiteral("Summary"),
                     {{QStringLiteral("twice the data"), Formula{"of:=[Data.A1]*2", 0}}}},
               Sheet{QStringLiteral("Secret"), {{QStringLiteral("secret text")}}, 1, 1, true},
               Sheet{QStringLiteral("Data"), {{21}}},
               Sheet{QStringLiteral("Q1|Q2"), {{QStringLiteral("quarters")}}}},
              extras);
    // The source bytes are kept, so TearDown can check that no conversion wrote to the document.
    m_source = ReadAll(Path(QStringLiteral("book.ods")));
  }

  void TearDown() override {
    // Whatever was asked, the source stays as it was.
    EXPECT_EQ(ReadAll(Path(QStringLiteral("book.ods"))), m_source);
    // No office lock file may be left in the folder after any test of this fixture.
    EXPECT_EQ(FilesBelow(m_dir.path(), {QStringLiteral(".~lock*")}), QStringList());
  }

  // The cells with text; the picture's place in the page shows as empty cells.
  QStringList Cells(const QString& relative) {
    QString error;
    QStringList cells = HtmlCellTexts(Path(relative), &error);
    EXPECT_TRUE(error.isEmpty()) << qPrintable(error);
    // Empty strings are removed, so expected lists hold only cells with text.
    cells.removeAll(QString());
    return cells;
  }

  QByteArray m_source;
};

TEST_F(SheetTest, HiddenSheetsAreNeverExportedAndPicturesAreFilesOrLeftOut) {
  ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("all"))));
  ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("bare"))));
  // With --images files the picture is written beside the page and linked from it by an img tag.
  RunResult run =
      Run({QStringLiteral("--out"), Path(QStringLiteral("all")), QStringLiteral("--images"),
           QStringLiteral("files"), QStringLiteral("book.ods")});
  ASSERT_EQ(run.exitCode, 0) << qPrintable(run.errorOutput);
  // 42 is the Summary formula on Data's 21, as in 21 * 2; "secret text" never appears, since its
  // sheet is hidden.
  EXPECT_EQ(Cells(QStringLiteral("all/book.html")),
            (QStringList{"twice the data", "42", "21", "quarters"}));
  // Exactly one picture file for the one embedded picture.
  EXPECT_EQ(FilesBelow(Path(QStringLiteral("all")), {QStringLiteral("*.png")}).size(), 1);
  EXPECT_TRUE(ReadAll(Path(QStringLiteral("all/book.html"))).contains("<img"));

  run = Run({QStringLiteral("--out"), Path(QStringLiteral("bare")), QStringLiteral("--images"),
             QStringLiteral("skip"), QStringLiteral("book.ods")});
  ASSERT_EQ(run.exitCode, 0) << qPrintable(run.errorOutput);
  // With skip the output folder holds the page alone, no img tag, and the same text cells as the
  // page with pictures.
  EXPECT_EQ(FilesBelow(Path(QStringLiteral("bare"))), QStringList{"book.html"});
  EXPECT_FALSE(ReadAll(Path(QStringLiteral("bare/book.html"))).contains("<img"));
  EXPECT_EQ(Cells(QStringLiteral("bare/book.html")), Cells(QStringLiteral("all/book.html")));
}

TEST_F(SheetTest, PickedSheetsAndSplitPagesHoldOnlyTheirSheets) {
  ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("picked"))));
  ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("split"))));
  const QString report = Path(QStringLiteral("split.json"));
  // The third shown sheet is "Q1|Q2": the hidden one does not count.
  RunResult run = Run({QStringLiteral("--out"), Path(QStringLiteral("picked")),
                       QStringLiteral("--sheet"), QStringLiteral("3"), QStringLiteral("--sheet"),
                       QStringLiteral("summary"), QStringLiteral("book.ods")});
  // Exit 0, and the page holds only the sheets picked by number and by a name in other case.
  ASSERT_EQ(run.exitCode, 0) << qPrintable(run.errorOutput);
  // The formula still reads the sheet left out of the page.
  EXPECT_EQ(Cells(QStringLiteral("picked/book.html")),
            (QStringList{"twice the data", "42", "quarters"}));

  // One page per shown sheet, named book-<sheet>; the "|" of "Q1|Q2" becomes "_" in the file name.
  run =
      Run({QStringLiteral("--out"), Path(QStringLiteral("split")), QStringLiteral("--split-sheets"),
           QStringLiteral("--json"), report, QStringLiteral("book.ods")});
  ASSERT_EQ(run.exitCode, 0) << qPrintable(run.errorOutput);
  EXPECT_EQ(FilesBelow(Path(QStringLiteral("split")), {QStringLiteral("*.html")}),
            (QStringList{"book-Data.html", "book-Q1_Q2.html", "book-Summary.html"}));
  EXPECT_EQ(Cells(QStringLiteral("split/book-Summary.html")),
            (QStringList{"twice the data", "42"}));
  EXPECT_EQ(Cells(QStringLiteral("split/book-Data.html")), QStringList{"21"});
  EXPECT_EQ(Cells(QStringLiteral("split/book-Q1_Q2.html")), QStringList{"quarters"});
  // The picture belongs to the first sheet's page only.
  EXPECT_EQ(FilesBelow(Path(QStringLiteral("split")), {QStringLiteral("*.png")}).size(), 1);
  // The report still lists a single source, whose pages list holds the three split pages.
  const QJsonArray files =
      QJsonDocument::fromJson(ReadAll(report))[QStringLiteral("files")].toArray();
  ASSERT_EQ(files.size(), 1);
  EXPECT_EQ(files[0][QStringLiteral("pages")].toArray().size(), 3);

  // Split and picked: only the picked sheets get pages.
  ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("one"))));
  run = Run({QStringLiteral("--out"), Path(QStringLiteral("one")), QStringLiteral("--split-sheets"),
             QStringLiteral("--sheet"), QStringLiteral("Data"), QStringLiteral("book.ods")});
  // Only book-Data.html appears, and no picture file either, since the picture lies on Summary's
  // page.
  ASSERT_EQ(run.exitCode, 0) << qPrintable(run.errorOutput);
  EXPECT_EQ(FilesBelow(Path(QStringLiteral("one"))), QStringList{"book-Data.html"});
}

// A missing name, a number past the three shown sheets, and the hidden sheet's name each fail the
// file with exit 1 and a message listing the sheets.
TEST_F(SheetTest, ASheetThatIsNotThereFailsTheFileNamingTheSheets) {
  MakeSimpleSheet(QStringLiteral("other.ods"));
  for (const QString& wanted :
       {QStringLiteral("Nope"), QStringLiteral("4"), QStringLiteral("Secret")}) {
    // A single file per run here, so the whole run's exit code is the file's outcome.
    const RunResult run = Run({QStringLiteral("--sheet"), wanted, QStringLiteral("book.ods")});
    EXPECT_EQ(run.exitCode, 1) << qPrintable(run.errorOutput);
    EXPECT_TRUE(
        run.errorOutput.contains(QStringLiteral("its sheets are 1 \"Summary\", 2 \"Data\", 3 "
                                                "\"Q1|Q2\" (hidden, never exported: \"Secret\")")))
        << qPrintable(run.errorOutput);
    EXPECT_TRUE(
        run.errorOutput.contains(QStringLiteral("FAILED    ") + Path(QStringLiteral("book.ods"))))
        << qPrintable(run.errorOutput);
  }
  // Only the file without the sheet fails; the other one converts.
  const RunResult run = Run({QStringLiteral("--sheet"), QStringLiteral("Data"),
                             QStringLiteral("book.ods"), QStringLiteral("other.ods")});
  EXPECT_EQ(run.exitCode, 0) << qPrintable(run.errorOutput);
  // Both sources hold a sheet named Data, so each gets its own page, named after its source.
  EXPECT_EQ(FilesBelow(m_dir.path(), {QStringLiteral("*.html")}),
            (QStringList{"book.html", "other.html"}));
}

TEST_F(ConvertBatchTest, SplitPagesOfTwoFilesNeverReplaceEachOther) {
  // "sales.ods" sheet "2024-Q1" and "sales-2024.ods" sheet "Q1" both make sales-2024-Q1.html.
  MakeSheet(QStringLiteral("in/sales.ods"),
            {Sheet{QStringLiteral("2024-Q1"), {{QStringLiteral("from sales")}}},
             Sheet{QStringLiteral("Total"), {{QStringLiteral("sales total")}}}});
  MakeSheet(QStringLiteral("in/sales-2024.ods"),
            {Sheet{QStringLiteral("Q1"), {{QStringLiteral("from sales-2024")}}}});
  ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("out"))));
  // Two jobs let both files convert at once, so the clash must be caught whichever finishes first.
  const RunResult run =
      Run({QStringLiteral("--out"), Path(QStringLiteral("out")), QStringLiteral("--split-sheets"),
           QStringLiteral("--jobs"), QStringLiteral("2"), Path(QStringLiteral("in"))});
  // Exit 1 because exactly one of the two files fails, with a message naming the shared page.
  EXPECT_EQ(run.exitCode, 1) << qPrintable(run.errorOutput);
  const QString page = Path(QStringLiteral("out/sales-2024-Q1.html"));
  EXPECT_EQ(run.errorOutput.count(QStringLiteral("FAILED")), 1) << qPrintable(run.errorOutput);
  EXPECT_TRUE(run.errorOutput.contains(QStringLiteral("its page %1 is also a page of ").arg(page)))
      << qPrintable(run.errorOutput);
  // The page is whole and belongs to the file that converted; the other one failed.
  QString error;
  QStringList cells = HtmlCellTexts(page, &error);
  ASSERT_TRUE(error.isEmpty()) << qPrintable(error);
  cells.removeAll(QString());
  // Which file wins depends on the order of the two jobs, so the expected text follows whichever
  // one did not fail.
  const bool salesFailed =
      run.errorOutput.contains(QStringLiteral("FAILED    ") + Path(QStringLiteral("in/sales.ods")));
  EXPECT_EQ(cells, QStringList{salesFailed ? "from sales-2024" : "from sales"});
}

TEST_F(ConvertBatchTest, SplitPagesOfLongSheetNamesInAnyScriptFitTheFileSystem) {
  const QString longName = QString(100, QChar(0x5831));  // 300 bytes as a file name
  MakeSheet(QStringLiteral("book.ods"),
            {Sheet{QStringLiteral("Short"), {{QStringLiteral("short")}}},
             Sheet{longName, {{QStringLiteral("long")}}}});
  ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("out"))));
  const RunResult run = Run({QStringLiteral("--out"), QStringLiteral("out"),
                             QStringLiteral("--split-sheets"), QStringLiteral("book.ods")});
  // Exit 0: the long sheet name is shortened rather than failing the file.
  EXPECT_EQ(run.exitCode, 0) << qPrintable(run.errorOutput);
  const QStringList pages = FilesBelow(Path(QStringLiteral("out")), {QStringLiteral("*.html")});
  ASSERT_EQ(pages.size(), 2) << qPrintable(pages.join(u' '));
  // Each page name must fit 255 bytes; the 100 characters of the sheet name alone, three UTF-8
  // bytes each, would not.
  for (const QString& page : pages) EXPECT_LE(page.toUtf8().size(), 255) << qPrintable(page);
  // The shortened page is found by the character it keeps, and must hold the long sheet's cell.
  const QString cut = pages.filter(QChar(0x5831)).value(0);
  ASSERT_FALSE(cut.isEmpty());
  EXPECT_TRUE(HtmlCellTexts(Path("out/" + cut)).contains(QStringLiteral("long")));
}

TEST_F(ConvertBatchTest, SplitPagesOfTwoFilesInTwoShardsNeverReplaceEachOther) {
  // "a.ods" sheet "b-c" and "a-b.ods" sheet "c" both make a-b-c.html.
  MakeSheet(QStringLiteral("in/a.ods"),
            {Sheet{QStringLiteral("b-c"), {{QStringLiteral("from a")}}}});
  MakeSheet(QStringLiteral("in/a-b.ods"),
            {Sheet{QStringLiteral("c"), {{QStringLiteral("from a-b")}}}});
  // The shard count grows from 2 until the two files fall into different shards, so each run below
  // takes one of them.
  int count = 2;
  while (Shard::Of(QStringLiteral("a.ods"), count) == Shard::Of(QStringLiteral("a-b.ods"), count))
    ++count;
  ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("out"))));
  // One shard after the other, as two machines over shared storage may run them.
  QStringList told;
  QList<int> exits;
  // The first run converts a.ods alone and writes a-b-c.html; the second, for a-b.ods, must see
  // that page as a.ods's and fail instead of writing over it.
  for (const QString& key : {QStringLiteral("a.ods"), QStringLiteral("a-b.ods")}) {
    const RunResult run = Run({QStringLiteral("--shard"),
                               QStringLiteral("%1/%2").arg(Shard::Of(key, count)).arg(count),
                               QStringLiteral("--split-sheets"), QStringLiteral("--out"),
                               QStringLiteral("out"), QStringLiteral("in")});
    exits << run.exitCode;
    told << run.errorOutput;
  }
  // The first shard ends with 0, the second with 1, and the second's message names the page and
  // both sources.
  EXPECT_EQ(exits, (QList<int>{0, 1})) << qPrintable(told.join(u'\n'));
  EXPECT_TRUE(told[1].contains(QStringLiteral("FAILED    %1: its page %2 is also a page of %3")
                                   .arg(Path(QStringLiteral("in/a-b.ods")),
                                        Path(QStringLiteral("out/a-b-c.html")),
                                        Path(QStringLiteral("in/a.ods")))))
      << qPrintable(told[1]);
  // The page keeps the content of a.ods.
  EXPECT_EQ(HtmlCellTexts(Path(QStringLiteral("out/a-b-c.html"))), QStringList{"from a"});

  // Once the page's file is another one (its sheet renamed), the page is free again.
  MakeSheet(QStringLiteral("in/a.ods"), {Sheet{QStringLiteral("x"), {{QStringLiteral("from a")}}}});
  // With a.ods's sheet now named "x", its pages no longer include a-b-c.html, so the shard of
  // a-b.ods converts into it and exits 0.
  const RunResult again = Run({QStringLiteral("--shard"),
                               QStringLiteral("%1/%2").arg(Shard::Of("a-b.ods", count)).arg(count),
                               QStringLiteral("--split-sheets"), QStringLiteral("--out"),
                               QStringLiteral("out"), QStringLiteral("in")});
  EXPECT_EQ(again.exitCode, 0) << qPrintable(again.errorOutput);
  EXPECT_EQ(HtmlCellTexts(Path(QStringLiteral("out/a-b-c.html"))), QStringList{"from a-b"});
}

TEST_F(ConvertBatchTest, SkipExistingWantsACompleteResultMadeWithTheSameOptions) {
  MakeSimpleSheet(QStringLiteral("in/a.ods"));
  MakeSimpleSheet(QStringLiteral("in/b.ods"));
  ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("out"))));
  const QString report = Path(QStringLiteral("report.json"));
  // Every call adds --skip-existing, the same report and the same folders, and must exit 0, so
  // runs differ only by the options given.
  const auto run = [&](const QStringList& options) {
    const RunResult result =
        Run(options + QStringList{QStringLiteral("--skip-existing"), QStringLiteral("--json"),
                                  report, QStringLiteral("--out"), QStringLiteral("out"),
                                  QStringLiteral("in")});
    EXPECT_EQ(result.exitCode, 0) << qPrintable(result.errorOutput);
    return Statuses(report);
  };
  using Statuses = QMap<QString, QStringList>;
  // A first run converts both files and an unchanged second run skips both.
  EXPECT_EQ(run({}), (Statuses{{"converted", {"in/a.ods", "in/b.ods"}}}));
  EXPECT_EQ(run({}), (Statuses{{"skipped", {"in/a.ods", "in/b.ods"}}}));
  // A page that a crash left empty (newer than its source all the same) is no result.
  ASSERT_TRUE(QFile::resize(Path(QStringLiteral("out/a.html")), 0));
  // Only the emptied page is made again; b's page stays skipped.
  EXPECT_EQ(run({}), (Statuses{{"converted", {"in/a.ods"}}, {"skipped", {"in/b.ods"}}}));
  EXPECT_TRUE(HtmlCellTexts(Path(QStringLiteral("out/a.html"))).contains("cell of in/a.ods"));
  // Pages made with other options are not these pages.
  for (const QStringList& options :
       {QStringList{QStringLiteral("--images"), QStringLiteral("skip")},
        QStringList{QStringLiteral("--images"), QStringLiteral("inline")},
        QStringList{QStringLiteral("--links"), QStringLiteral("keep")},
        QStringList{QStringLiteral("--fragment")}, QStringList{QStringLiteral("--print-ranges")},
        QStringList{QStringLiteral("--recalc")}, QStringList{QStringLiteral("--formulas")},
        QStringList{QStringLiteral("--accessible")},
        QStringList{QStringLiteral("--csv-encoding"), QStringLiteral("windows-1252")},
        // The last: the file changed below is converted again with it.
        QStringList{QStringLiteral("--sheet"), QStringLiteral("1")}}) {
    // Each option changes the pages, so the first run with it converts both files and a second run
    // with the same option skips both.
    EXPECT_EQ(run(options), (Statuses{{"converted", {"in/a.ods", "in/b.ods"}}}))
        << qPrintable(options.join(u' '));
    EXPECT_EQ(run(options), (Statuses{{"skipped", {"in/a.ods", "in/b.ods"}}}))
        << qPrintable(options.join(u' '));
  }
  // A source put back to an older copy of itself is converted again, older or not.
  ASSERT_TRUE(QFile::remove(Path(QStringLiteral("in/b.ods"))));
  MakeSheet(QStringLiteral("in/b.ods"),
            {Sheet{QStringLiteral("Data"), {{QStringLiteral("older b")}}}});
  QFile older(Path(QStringLiteral("in/b.ods")));
  ASSERT_TRUE(older.open(QIODevice::ReadWrite));
  // Dated 30 days back, older than its page, so a check by time alone would call the page up to
  // date.
  ASSERT_TRUE(older.setFileTime(QDateTime::currentDateTime().addDays(-30),
                                QFileDevice::FileModificationTime));
  older.close();
  // Same options as the last round, so a.ods still skips and only the replaced b.ods converts.
  EXPECT_EQ(run({QStringLiteral("--sheet"), QStringLiteral("1")}),
            (Statuses{{"converted", {"in/b.ods"}}, {"skipped", {"in/a.ods"}}}));
}

TEST_F(ConvertBatchTest, FolderTreesAreMirroredFilesAndFlatLandInTheOutputFolder) {
  MakeSimpleSheet(QStringLiteral("in/x.ods"));
  MakeSimpleSheet(QStringLiteral("in/a/x.ods"));
  MakeSimpleSheet(QStringLiteral("in/b/deep/x.ods"));
  MakeSimpleSheet(QStringLiteral("single/y.ods"));
  ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("tree"))));
  ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("flat"))));

  // A folder argument keeps its tree under --out, while a single file lands in it directly, so
  // single/y.ods becomes y.html.
  RunResult run = Run({QStringLiteral("--out"), QStringLiteral("tree"), QStringLiteral("in"),
                       QStringLiteral("single/y.ods")});
  ASSERT_EQ(run.exitCode, 0) << qPrintable(run.errorOutput);
  EXPECT_EQ(FilesBelow(Path(QStringLiteral("tree"))),
            (QStringList{"a/x.html", "b/deep/x.html", "x.html", "y.html"}));
  // The deepest page holds the deepest source's cell, so the tree maps each page to its own
  // source.
  EXPECT_EQ(HtmlCellTexts(Path(QStringLiteral("tree/b/deep/x.html"))),
            QStringList{"cell of in/b/deep/x.ods"});

  // Flat: as before, the first of the same names converts and the others fail.
  run = Run({QStringLiteral("--flat"), QStringLiteral("--out"), QStringLiteral("flat"),
             QStringLiteral("in")});
  // Three sources named x.ods meet on flat/x.html: one converts, two fail, and the run exits 1.
  EXPECT_EQ(run.exitCode, 1) << qPrintable(run.errorOutput);
  EXPECT_TRUE(run.errorOutput.contains(QStringLiteral("1 converted, 2 failed")))
      << qPrintable(run.errorOutput);
  EXPECT_EQ(FilesBelow(Path(QStringLiteral("flat"))), QStringList{"x.html"});
}

TEST_F(ConvertBatchTest, SkipExistingLeavesUpToDateResultsAloneAndTellsThem) {
  MakeSimpleSheet(QStringLiteral("in/a.ods"));
  MakeSimpleSheet(QStringLiteral("in/sub/b.ods"));
  MakeSheet(QStringLiteral("in/two.ods"),
            {Sheet{QStringLiteral("One"), {{1}}}, Sheet{QStringLiteral("Two"), {{2}}}});
  ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("out"))));
  const QString report = Path(QStringLiteral("report.json"));
  const QStringList arguments = {QStringLiteral("--out"),
                                 QStringLiteral("out"),
                                 QStringLiteral("--skip-existing"),
                                 QStringLiteral("--json"),
                                 report,
                                 QStringLiteral("in")};
  // The first run converts all three sources: a, sub/b and two.
  RunResult run = Run(arguments);
  ASSERT_EQ(run.exitCode, 0) << qPrintable(run.errorOutput);
  EXPECT_TRUE(run.errorOutput.contains(QStringLiteral("3 converted, 0 skipped, 0 failed\n")))
      << qPrintable(run.errorOutput);

  // Results newer than their sources: nothing is converted again.
  const QDateTime written = QFileInfo(Path(QStringLiteral("out/a.html"))).lastModified();
  // The pause makes a page written again get a time later than the one taken.
  QThread::msleep(20);
  run = Run(arguments);
  ASSERT_EQ(run.exitCode, 0) << qPrintable(run.errorOutput);
  EXPECT_TRUE(run.errorOutput.contains(QStringLiteral("0 converted, 3 skipped, 0 failed\n")))
      << qPrintable(run.errorOutput);
  EXPECT_TRUE(
      run.errorOutput.contains(QStringLiteral("skipped   ") + Path(QStringLiteral("in/a.ods"))))
      << qPrintable(run.errorOutput);
  EXPECT_EQ(QFileInfo(Path(QStringLiteral("out/a.html"))).lastModified(), written);
  EXPECT_EQ(Statuses(report),
            (QMap<QString, QStringList>{{"skipped", {"in/a.ods", "in/sub/b.ods", "in/two.ods"}}}));
  // The report's top level also carries a count for each status.
  const QJsonObject counts = QJsonDocument::fromJson(ReadAll(report)).object();
  EXPECT_EQ(counts[QStringLiteral("skipped")].toInt(), 3);
  EXPECT_EQ(counts[QStringLiteral("converted")].toInt(), 0);
  EXPECT_EQ(counts[QStringLiteral("failed")].toInt(), 0);

  // A source changed since, and a result removed: those two are converted again.
  QFile source(Path(QStringLiteral("in/sub/b.ods")));
  ASSERT_TRUE(source.open(QIODevice::ReadWrite));
  // b's source is dated a minute ahead, newer than its page.
  ASSERT_TRUE(source.setFileTime(QDateTime::currentDateTime().addSecs(60),
                                 QFileDevice::FileModificationTime));
  source.close();
  // a's page removed, so a has no result to keep.
  ASSERT_TRUE(QFile::remove(Path(QStringLiteral("out/a.html"))));
  run = Run(arguments);
  ASSERT_EQ(run.exitCode, 0) << qPrintable(run.errorOutput);
  EXPECT_EQ(Statuses(report),
            (QMap<QString, QStringList>{{"converted", {"in/a.ods", "in/sub/b.ods"}},
                                        {"skipped", {"in/two.ods"}}}));

  // Split pages count as up to date when every page is.
  ASSERT_TRUE(source.open(QIODevice::ReadWrite));
  // b's source is set a minute back, older than its pages, so only the split option changes
  // between the runs.
  ASSERT_TRUE(source.setFileTime(QDateTime::currentDateTime().addSecs(-60),
                                 QFileDevice::FileModificationTime));
  source.close();
  // The first split run makes the sheet pages; the second must skip all three sources, two.ods
  // counted once though it has two pages.
  run = Run(QStringList{QStringLiteral("--split-sheets")} + arguments);
  ASSERT_EQ(run.exitCode, 0) << qPrintable(run.errorOutput);
  run = Run(QStringList{QStringLiteral("--split-sheets")} + arguments);
  EXPECT_TRUE(run.errorOutput.contains(QStringLiteral("0 converted, 3 skipped, 0 failed\n")))
      << qPrintable(run.errorOutput);
  // The page of two.ods's second sheet exists.
  EXPECT_TRUE(QFile::exists(Path(QStringLiteral("out/two-Two.html"))));
}

TEST_F(ConvertBatchTest, FileListsFromAFileOrStandardInputWithLinesThatNameNoFile) {
  MakeSimpleSheet(QStringLiteral("in/a.ods"));
  MakeSimpleSheet(QStringLiteral("in/sub/b c.ods"));
  MakeSimpleSheet(QStringLiteral("in/sub/line\nbreak.ods"));
  {
    QFile list(Path(QStringLiteral("list.txt")));
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    list.write("in/a.ods\n\nin/missing.ods\nin/sub\n" +
               Path(QStringLiteral("in/sub/b c.ods")).toUtf8() + "\n");
  }
  ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("out"))));
  RunResult run = Run({QStringLiteral("--files-from"), QStringLiteral("list.txt"),
                       QStringLiteral("--out"), QStringLiteral("out")});
  EXPECT_EQ(run.exitCode, 1) << qPrintable(run.errorOutput);
  EXPECT_TRUE(
      run.errorOutput.contains(QStringLiteral("FAILED    %1: no such file (line 3 of list.txt)")
                                   .arg(Path(QStringLiteral("in/missing.ods")))))
      << qPrintable(run.errorOutput);
  EXPECT_TRUE(run.errorOutput.contains(
      QStringLiteral("FAILED    %1: a folder, not a file (line 4 of list.txt)")
          .arg(Path(QStringLiteral("in/sub")))))
      << qPrintable(run.errorOutput);
  EXPECT_TRUE(run.errorOutput.contains(QStringLiteral("2 converted, 2 failed\n")))
      << qPrintable(run.errorOutput);
  // A relative line keeps its folders under --out; an absolute one lands in it.
  EXPECT_EQ(FilesBelow(Path(QStringLiteral("out"))), (QStringList{"b c.html", "in/a.html"}));

  // What find -print0 writes, on standard input; names may hold line ends.
  run = Run({QStringLiteral("-0"), QStringLiteral("--files-from"), QStringLiteral("-")},
            QByteArray("./in/sub/line\nbreak.ods\0./in/a.ods\0", 35));
  // The 35 bytes hold both names with their NULs; without --out each page is written beside its
  // source, the line break kept in its name.
  EXPECT_EQ(run.exitCode, 0) << qPrintable(run.errorOutput);
  EXPECT_TRUE(QFile::exists(Path(QStringLiteral("in/sub/line\nbreak.html"))));
  EXPECT_TRUE(QFile::exists(Path(QStringLiteral("in/a.html"))));
}

TEST_F(ConvertBatchTest, FileNamesAreToldWithTheirControlCharactersEscaped) {
  // A name that would turn the terminal's title and colours, and one with a line end.
  const QString hostile = QStringLiteral("in/\x1b]0;owned\x07\x1b[31mred\u009b2J.ods");
  // The sources are made under these very names; only what the program tells must be escaped.
  for (const QString& name : {hostile, QStringLiteral("in/line\nbreak.ods")})
    MakeSheet(name, {Sheet{QStringLiteral("Data"), {{QStringLiteral("a cell")}}}});
  {
    // A carriage return in the name and text that is no spreadsheet, so the file fails and its
    // name shows in a FAILED line.
    QFile broken(Path(QStringLiteral("in/bad\rname.ods")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a spreadsheet\n");
  }
  const QString log = Path(QStringLiteral("run.log"));
  // Verbose and logged, so both standard error and the log are checked for escapes.
  const RunResult run =
      Run({QStringLiteral("-v"), QStringLiteral("--log"), log, QStringLiteral("in")});
  EXPECT_EQ(run.exitCode, 1) << qPrintable(run.errorOutput);
  const QString logged = QString::fromUtf8(ReadAll(log));
  for (const QString& told : {run.errorOutput, logged}) {
    // Control characters show as \x with two hex digits, 0x9b among them, and a line end as \n.
    EXPECT_TRUE(told.contains(QStringLiteral("in/\\x1b]0;owned\\x07\\x1b[31mred\\x9b2J.ods")))
        << qPrintable(told);
    EXPECT_TRUE(told.contains(QStringLiteral("in/line\\nbreak.ods"))) << qPrintable(told);
    EXPECT_TRUE(told.contains(QStringLiteral("FAILED    %1").arg(Path("in/bad\\rname.ods"))))
        << qPrintable(told);
    // Nothing but line ends below the space: no escape, bell or carriage return.
    for (const QChar c : told) {
      EXPECT_TRUE(c == u'\n' || (c.unicode() >= 0x20 && c.unicode() != 0x7f &&
                                 (c.unicode() < 0x80 || c.unicode() > 0x9f)))
          << "control character " << static_cast<int>(c.unicode());
    }
  }
  // The escape is only in what is told: the page keeps the real line break in its name.
  EXPECT_TRUE(QFile::exists(Path(QStringLiteral("in/line\nbreak.html"))));
}

TEST_F(ConvertBatchTest, AnEndingSignalIsActedOnWhileTheListIsAwaitedOnStandardInput) {
  MakeSimpleSheet(QStringLiteral("a.ods"));
  // SIGTERM and SIGINT must each end the waiting program the same way.
  for (const int signal : {SIGTERM, SIGINT}) {
    QProcess process;
    process.setProgram(ProgramPath());
    process.setArguments(
        {QStringLiteral("convert"), QStringLiteral("--files-from"), QStringLiteral("-")});
    process.setWorkingDirectory(m_dir.path());
    process.start();
    ASSERT_TRUE(process.waitForStarted());
    // The first line came, the rest of the list does not; standard input stays open.
    process.write("a.ods\n");
    // 1.5 s gives the program time to read the first line and wait for more before the signal
    // comes.
    QThread::msleep(1500);
    ::kill(static_cast<pid_t>(process.processId()), signal);
    // Up to 10 s to end; a program still waiting is killed, so the test fails instead of hanging.
    const bool ended = process.waitForFinished(10000);
    if (!ended) {
      process.kill();
      process.waitForFinished();
    }
    ASSERT_TRUE(ended) << "still waiting for the list after signal " << signal;
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    // A normal exit with 128 plus the signal, as in 143 for SIGTERM (15) and 130 for SIGINT (2).
    EXPECT_EQ(process.exitCode(), 128 + signal);
    EXPECT_TRUE(QString::fromLocal8Bit(process.readAllStandardError()).contains("stopped by"));
    // No page was made: the list never ended, so conversion never began.
    EXPECT_FALSE(QFile::exists(Path(QStringLiteral("a.html"))));
  }
}

TEST_F(ConvertBatchTest, ThreeShardsConvertEveryFileExactlyOnce) {
  QStringList all;
  for (int i = 0; i < 9; ++i) {
    // Nine sources spread over three folders, f0 to f2.
    const QString relative = QStringLiteral("in/f%1/s%2.ods").arg(i % 3).arg(i);
    MakeSimpleSheet(relative);
    all << relative;
  }
  all.sort();
  ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("out"))));
  // One after the other, as three machines would run them (each on its own profile there).
  std::vector<std::unique_ptr<QProcess>> runs;
  for (int k = 1; k <= 3; ++k) {
    // One job and one shard at a time, each shard writing its own report.
    runs.push_back(Start({QStringLiteral("--jobs"), QStringLiteral("1"), QStringLiteral("--shard"),
                          QStringLiteral("%1/3").arg(k), QStringLiteral("--json"),
                          Path(QStringLiteral("shard%1.json").arg(k)), QStringLiteral("--out"),
                          QStringLiteral("out"), Path(QStringLiteral("in"))}));
    // Waits up to 300 s for this shard, so the next one starts only after it.
    runs.back()->waitForFinished(300000);
  }
  QStringList union_;
  QSet<QString> seen;
  for (int k = 1; k <= 3; ++k) {
    const RunResult run = Finish(*runs[k - 1]);
    EXPECT_EQ(run.exitCode, 0) << qPrintable(run.errorOutput);
    const QMap<QString, QStringList> statuses =
        Statuses(Path(QStringLiteral("shard%1.json").arg(k)));
    // Each shard reports only converted files, fewer than nine, so no shard took the whole batch.
    EXPECT_EQ(statuses.keys(), QStringList{"converted"}) << k;
    EXPECT_LT(statuses.value("converted").size(), 9) << "shard " << k << " took every file";
    for (const QString& source : statuses.value("converted")) {
      // A source seen in an earlier shard's report would be converted twice.
      EXPECT_FALSE(seen.contains(source)) << qPrintable(source) << " converted twice";
      seen.insert(source);
      union_ << source;
    }
    // The report tells which shard it came from, as "K/3".
    EXPECT_EQ(QJsonDocument::fromJson(
                  ReadAll(Path(QStringLiteral("shard%1.json").arg(k))))[QStringLiteral("shard")]
                  .toString(),
              QStringLiteral("%1/3").arg(k));
  }
  union_.sort();
  // Together the shards took exactly the nine sources.
  EXPECT_EQ(union_, all);
  EXPECT_EQ(FilesBelow(Path(QStringLiteral("out")), {QStringLiteral("*.html")}).size(), 9);
  // Beside them, the records through which the shards see each other's pages.
  EXPECT_EQ(FilesBelow(Path(QStringLiteral("out")), {QStringLiteral("*.json")}).size(), 9);
}

TEST_F(ConvertBatchTest, VerboseTellsOfficeCallsTheLogGetsTimeStampedLinesAndOfficesRestart) {
  for (int i = 1; i <= 3; ++i) MakeSimpleSheet(QStringLiteral("in/s%1.ods").arg(i));
  MakeSimpleSheet(QStringLiteral("broken.ods"));
  // Cut to 40 bytes, broken.ods is no readable document; it lies outside "in", so only the last
  // run meets it.
  QFile::resize(Path(QStringLiteral("broken.ods")), 40);
  const QString log = Path(QStringLiteral("run.log"));

  // Each office start is counted by a script that then runs the office.
  const QString starts = Path(QStringLiteral("office-starts"));
  m_office = Path(QStringLiteral("counting-office"));
  // The script adds one line to the starts file each time it runs, before the office starts.
  ASSERT_TRUE(WriteOfficeScript(m_office, "echo >>\"" + starts.toUtf8() + "\"\n"));
  // The office starts of a run; the first run also sets the profile up.
  const auto officesOf = [&](const QStringList& options) {
    // The size before the run, so the difference is this run's starts; each start adds one byte,
    // echo's line end.
    const qsizetype before = ReadAll(starts).size();
    RunResult run = Run(options + QStringList{QStringLiteral("-v"), QStringLiteral("--jobs"),
                                              QStringLiteral("1"), QStringLiteral("--log"), log,
                                              QStringLiteral("in")});
    return std::pair{ReadAll(starts).size() - before, run};
  };
  // Its count is thrown away.
  officesOf({});
  const auto [once, first] = officesOf({});
  ASSERT_EQ(first.exitCode, 0) << qPrintable(first.errorOutput);
  // With --jobs 1 and no restarts, the three sources share one office start.
  EXPECT_EQ(once, 1);
  // Every document in a fresh office: three offices come and go.
  const auto [restarted, run] = officesOf({QStringLiteral("--restart-after"), QStringLiteral("1")});
  ASSERT_EQ(run.exitCode, 0) << qPrintable(run.errorOutput);
  EXPECT_EQ(restarted, 3);
  // Each office call on s2.ods is told with its time, seconds with three decimals, as in "s2.ods:
  // StoreToUrl 0.123 s".
  for (const QString& call :
       {QStringLiteral("s2.ods: LoadFrameless "), QStringLiteral("s2.ods: StoreToUrl "),
        QStringLiteral("s2.ods: Close ")}) {
    EXPECT_TRUE(run.errorOutput.contains(
        QRegularExpression(QRegularExpression::escape(call) + "\\d+\\.\\d{3} s\n")))
        << qPrintable(call) << "\n"
        << qPrintable(run.errorOutput);
  }

  // --quiet still writes the log; the broken file fails and the run exits 1.
  EXPECT_EQ(
      Run({QStringLiteral("--quiet"), QStringLiteral("--log"), log, QStringLiteral("broken.ods")})
          .exitCode,
      1);
  // Appended, each line stamped; the calls and the outcomes, the failure with its reason.
  const QStringList lines = QString::fromUtf8(ReadAll(log)).split(u'\n', Qt::SkipEmptyParts);
  // A stamp is the date, T, the time with milliseconds, then Z or an offset, and a space before
  // the text.
  const QRegularExpression stamped(
      QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}(Z|[+-]\\d\\d:\\d\\d) "));
  for (const QString& line : lines) EXPECT_TRUE(stamped.match(line).hasMatch()) << qPrintable(line);
  const QString text = QString::fromUtf8(ReadAll(log));
  // Nine converted lines: three runs over in/s1 to s3, all appended to one log.
  EXPECT_EQ(text.count(QStringLiteral(" converted ") + Path(QStringLiteral("in/s"))), 9)
      << qPrintable(text);
  // The summary of the runs over "in", written in the same log.
  EXPECT_TRUE(text.contains(QStringLiteral(" 3 converted, 0 failed\n"))) << qPrintable(text);
  EXPECT_TRUE(text.contains(QStringLiteral(" s1.ods: StoreToUrl "))) << qPrintable(text);
  EXPECT_TRUE(
      text.contains(QStringLiteral(" FAILED    ") + Path(QStringLiteral("broken.ods")) + u':'))
      << qPrintable(text);
  // The summary of the last run, with the failure of broken.ods before it.
  EXPECT_TRUE(text.contains(QStringLiteral(" 0 converted, 1 failed\n"))) << qPrintable(text);
}

TEST_F(ConvertBatchTest, WrongUsageEndsWithTwoBeforeAnyWork) {
  MakeSimpleSheet(QStringLiteral("a.ods"));
  // Each case pairs bad options with the start of the message they must give.
  const QList<std::pair<QStringList, QString>> cases = {
      {{"--shard", "4/3"}, "--shard 4/3: K must lie between 1 and N"},
      {{"--shard", "0/3"}, "--shard 0/3: K must lie between 1 and N"},
      {{"--shard", "half"}, "--shard needs K/N"},
      {{"--files-from", "missing.txt"}, "the file list missing.txt does not exist"},
      {{"--files-from", "."}, "the file list . is a folder"},
      {{"--files-from", "-", "--files-from", "-"},
       "standard input can be read as one --files-from list only"},
      {{"-0"}, "-0 is for the lists of --files-from"},
      {{"--images", "none"}, "--images takes \"files\", \"skip\" or \"inline\", not \"none\""},
      {{"--links", "drop"}, "--links takes \"safe\" or \"keep\", not \"drop\""},
      {{"--password-file", ""}, "--password-file names no file"},
      {{"--password-file", Path(QStringLiteral("no-password"))}, "the password file "},
      {{"--password-file", m_dir.path()}, "cannot read the password file "},
      {{"--sheet", ""}, "--sheet names no sheet"},
      {{"--restart-after", "-1"}, "--restart-after needs a whole number of at least 0"},
      {{"--log", Path(QStringLiteral("no/such/folder/run.log"))}, "cannot write the log"},
      {{"--json", Path(QStringLiteral("no/such/folder/report.json"))}, "cannot write the report"},
      {{"--json", m_dir.path()}, "cannot write the report"},
  };
  for (const auto& [options, message] : cases) {
    const RunResult run = Run(options + QStringList{QStringLiteral("a.ods")});
    // Exit 2 for every wrong use, though a.ods itself could be converted.
    EXPECT_EQ(run.exitCode, 2) << qPrintable(options.join(u' '));
    // The message follows the "tessaly convert: " prefix directly, with nothing written before it.
    EXPECT_TRUE(run.errorOutput.startsWith(QStringLiteral("tessaly convert: ") + message))
        << qPrintable(run.errorOutput);
    // No page: each usage error stops the run before any work.
    EXPECT_EQ(FilesBelow(m_dir.path(), {QStringLiteral("*.html")}), QStringList())
        << qPrintable(options.join(u' '));
  }
}

}  // namespace
}  // namespace tessaly
