// Runs the real program's "convert" command with the real office, headless, and reads
// what it wrote, what it said and how it ended.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include "office/OfficeProcess.h"
#include "tests/support/HtmlCells.h"
#include "tests/support/OdsFixtures.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TestFiles.h"

namespace tessaly {
namespace {

using RunResult = ProgramRun;

// Puts "convert" ahead of the given arguments, so each test passes only the command's own options
// and paths. No working directory is set here, so every path a test passes comes from Path() and
// is absolute. The started process goes to FinishProgram, whose result carries the exit code and
// error output the tests check.
RunResult RunConvert(const QStringList& arguments) {
  QProcess process;
  process.setProgram(ProgramPath());
  process.setArguments(QStringList{QStringLiteral("convert")} + arguments);
  process.start();
  return FinishProgram(process);
}

// Every HTML file below `folder`, by path relative to it.
QStringList HtmlFilesBelow(const QString& folder) {
  // Works by recursion: HTML files at this level are listed by name, then each subfolder's files
  // are listed with "sub/" in front. For example, m_dir holding in/a.html and in/sub/b.html gives
  // "in/a.html", "in/sub/b.html".
  QStringList found;
  const QDir root(folder);
  for (const QString& path : root.entryList({QStringLiteral("*.html")}, QDir::Files)) found << path;
  // Hidden subfolders are walked too. HTML written under a folder whose name starts with a dot
  // still shows up in the comparisons.
  for (const QString& sub : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
    for (const QString& path : HtmlFilesBelow(root.filePath(sub))) found << sub + u'/' + path;
  }
  // Sorting makes the list independent of the order the file system lists entries in. This lets
  // two trees be compared with EXPECT_EQ.
  found.sort();
  return found;
}

// The HTML without the lines that differ from run to run or by office version.
QByteArray WithoutStampLines(const QByteArray& html) {
  QByteArrayList kept;
  // Splits on '\n' and joins back with '\n', so every kept line stays byte for byte. A line is
  // dropped if any of the three meta names appears anywhere in it, such as a <meta
  // name="generator" ...> line.
  for (const QByteArray& line : html.split('\n')) {
    if (line.contains("name=\"generator\"") || line.contains("name=\"created\"") ||
        line.contains("name=\"changed\"")) {
      continue;
    }
    kept << line;
  }
  return kept.join('\n');
}

// Each test gets a fresh QTemporaryDir. Every fixture, output and report is written under it and
// goes away with it, so tests cannot see each other's files.
class ConvertCommandTest : public ::testing::Test {
 protected:
  // Stops the test at once if the temporary folder could not be made, since every Path() below
  // would point nowhere.
  void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

  QString Path(const QString& relative) const { return m_dir.filePath(relative); }

  // Makes the parent folders first, so one call can place a sheet deep in a tree such as
  // in/sub/deeper/c.ods. If writing fails, the writer's error text is printed with the failure.
  void MakeSheet(const QString& relative, const QList<QList<QVariant>>& rows,
                 const QString& sheetName = QStringLiteral("Data")) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(Path(relative)).absolutePath()));
    QString error;
    ASSERT_TRUE(WriteOds(Path(relative), {Sheet{sheetName, rows}}, &error)) << qPrintable(error);
  }

  // Writes the bytes exactly as given, with no spreadsheet structure. The QFile closes when it
  // leaves scope, so the file is complete before the program is started.
  void MakeTextFile(const QString& relative, const QByteArray& content) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(Path(relative)).absolutePath()));
    QFile file(Path(relative));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
  }

  // Sheets of different shapes, in `folder`.
  void MakeVariedSheets(const QString& folder, int count) {
    // Sheet i gets a header row plus 5*i data rows, so the sheets differ in length. For example, i
    // = 2 gives rows r = 0..9 with amount r*2. The text cells mix non-ASCII letters with &, < and
    // >, so the HTML must escape them.
    for (int i = 1; i <= count; ++i) {
      QList<QList<QVariant>> rows = {{QStringLiteral("Name"), QStringLiteral("Amount"),
                                      QStringLiteral("Date"), QStringLiteral("Double")}};
      for (int r = 0; r < 5 * i; ++r) {
        // Data row r sits on sheet row r+2 because the header is row 1. The formula therefore
        // doubles column B of its own row. For r = 3 and i = 2 it reads "of:=[.B5]*2", and the
        // number given with it is 12 = 2 * 6.
        rows.append({QStringLiteral("Grüße & <b>%1</b>").arg(r), r * i,
                     QDate(2024, 1, 1).addDays(r),
                     Formula{QStringLiteral("of:=[.B%1]*2").arg(r + 2), r * i * 2}});
      }
      // A closing row with empty cells, a boolean and a plain double, so cell types other than
      // text, integers and dates are also written out.
      rows.append({QVariant(), true, QVariant(), 2.5});
      // The file names contain a space ("sheet 1.ods"), so output naming is checked on names that
      // need care.
      MakeSheet(QStringLiteral("%1/sheet %2.ods").arg(folder).arg(i), rows);
    }
  }

  // The office's own batch converter on `sources`, writing into `folder`, with a profile of
  // its own that later runs reuse.
  void RunOfficesConverter(const QStringList& sources, const QString& folder) {
    // TESSALY_TEST_HOME lets the reference profile sit outside the per-test folder, where later
    // runs find it again. Without that variable it falls back to m_dir and is removed with the
    // test.
    const QString home = qEnvironmentVariable("TESSALY_TEST_HOME", m_dir.path());
    QStringList arguments = {
        QStringLiteral("-env:UserInstallation=") +
            QUrl::fromLocalFile(home + QStringLiteral("/reference-office-profile")).toString(),
        QStringLiteral("--headless"),
        QStringLiteral("--norestore"),
        QStringLiteral("--convert-to"),
        QStringLiteral("html:HTML (StarCalc)"),
        QStringLiteral("--outdir"),
        folder};
    QProcess office;
    // All sources go to one office call, so a single office start converts them all into `folder`.
    office.start(FindOfficeExecutable(), arguments + sources);
    // Allows up to 300000 ms (five minutes) for the whole batch. A timeout or a non-zero exit
    // stops the test and shows the office's error output.
    ASSERT_TRUE(office.waitForFinished(300000)) << qPrintable(office.errorString());
    ASSERT_EQ(office.exitCode(), 0) << office.readAllStandardError().constData();
  }

  // Root of every file a test makes. It is checked in SetUp before any use.
  QTemporaryDir m_dir;
};

TEST_F(ConvertCommandTest, FolderTreeFileGivenTwiceAndANonSpreadsheet) {
  const QList<QList<QVariant>> rows = {{QStringLiteral("value"), 42}};
  MakeSheet(QStringLiteral("in/a.ods"), rows);
  MakeSheet(QStringLiteral("in/sub/b.ods"), rows);
  MakeSheet(QStringLiteral("in/sub/deeper/c.ods"), rows);
  MakeSheet(QStringLiteral("in/sub/old.sxc"), rows);
  // Left out by the folder rules: another extension, an office's lock-like name, and a
  // hidden file that may be written.
  MakeSheet(QStringLiteral("in/sub/d.xlsx"), rows);
  // Starts with "~$", which the folder rules treat as a lock-like name even though the extension
  // is .ods.
  MakeSheet(QStringLiteral("in/~$a.ods"), rows);
  MakeSheet(QStringLiteral("in/.hidden.ods"), rows);
  // Matches the extension, but is no spreadsheet.
  MakeTextFile(QStringLiteral("in/sub/broken.ods"), "just some text\n");
  // Named on the command line, so taken whatever its name.
  MakeTextFile(QStringLiteral("notes.txt"), "not a spreadsheet\n");

  const QString report = Path(QStringLiteral("report.json"));
  // in/a.ods comes once from the folder and once by name. The report check below must still list
  // it once, so the tally is 4 converted (a, b, c, old.sxc) and 2 failed (broken.ods, notes.txt).
  const RunResult run =
      RunConvert({Path(QStringLiteral("in")), Path(QStringLiteral("notes.txt")),
                  Path(QStringLiteral("in/a.ods")), QStringLiteral("--json"), report});
  // Exit code 1 here means the run finished but at least one source failed.
  EXPECT_EQ(run.exitCode, 1) << qPrintable(run.errorOutput);
  EXPECT_TRUE(run.errorOutput.contains(QStringLiteral("4 converted, 2 failed\n")))
      << qPrintable(run.errorOutput);
  // Without --out each result is written beside its source, and old.sxc becomes old.html. Neither
  // the left-out files nor the failures leave any HTML behind.
  EXPECT_EQ(HtmlFilesBelow(m_dir.path()),
            (QStringList{"in/a.html", "in/sub/b.html", "in/sub/deeper/c.html", "in/sub/old.html"}));
  EXPECT_EQ(HtmlCellTexts(Path(QStringLiteral("in/sub/deeper/c.html"))),
            (QStringList{"value", "42"}));

  const QJsonDocument document = QJsonDocument::fromJson(ReadAll(report));
  ASSERT_TRUE(document.isObject()) << ReadAll(report).constData();
  EXPECT_EQ(document[QStringLiteral("converted")].toInt(), 4);
  EXPECT_EQ(document[QStringLiteral("failed")].toInt(), 2);
  QMap<QString, QString> statuses;
  // Each report entry is checked the same way: no source appears twice, "error" is null exactly
  // when the status is "converted", "seconds" is above zero, and a converted entry's "output"
  // exists on disk.
  for (const QJsonValue& entry : document[QStringLiteral("files")].toArray()) {
    const QString source = entry[QStringLiteral("source")].toString();
    EXPECT_FALSE(statuses.contains(source)) << "listed twice: " << qPrintable(source);
    statuses[source] = entry[QStringLiteral("status")].toString();
    const bool converted = statuses[source] == QLatin1String("converted");
    EXPECT_EQ(entry[QStringLiteral("error")].isNull(), converted) << qPrintable(source);
    EXPECT_GT(entry[QStringLiteral("seconds")].toDouble(), 0.0) << qPrintable(source);
    if (converted) {
      EXPECT_TRUE(QFile::exists(entry[QStringLiteral("output")].toString())) << qPrintable(source);
    }
  }
  // The map holds exactly the six sources expected to be attempted. Any extra source in the
  // report, such as d.xlsx or .hidden.ods, makes the comparison fail.
  const QMap<QString, QString> expected = {
      {Path("in/a.ods"), "converted"},
      {Path("in/sub/b.ods"), "converted"},
      {Path("in/sub/deeper/c.ods"), "converted"},
      {Path("in/sub/old.sxc"), "converted"},
      {Path("in/sub/broken.ods"), "failed"},
      {Path("notes.txt"), "failed"},
  };
  EXPECT_EQ(statuses, expected);
  // Each failure is told with its file.
  for (const QString& failed : {Path("in/sub/broken.ods"), Path("notes.txt")}) {
    // Failure lines start with "FAILED" padded to a fixed width, followed by the full source path
    // and a colon.
    EXPECT_TRUE(run.errorOutput.contains(QStringLiteral("FAILED    ") + failed + u':'))
        << qPrintable(run.errorOutput);
  }
}

TEST_F(ConvertCommandTest, WrongUsageEndsWithTwoBeforeAnyWork) {
  MakeSheet(QStringLiteral("in/a.ods"), {{QStringLiteral("x")}});
  const QString source = Path(QStringLiteral("in/a.ods"));
  const QString report = Path(QStringLiteral("report.json"));
  // Each case breaks one usage rule: an --out folder that does not exist, --out naming a file,
  // zero jobs, a timeout that is not a number, a negative memory limit, an --ext list with no
  // extension in it, an unknown option, and no PATH at all.
  const QList<QStringList> cases = {
      {QStringLiteral("--out"), Path(QStringLiteral("missing/folder")), source},
      {QStringLiteral("--out"), source, source},  // a file, not a folder
      {QStringLiteral("--jobs"), QStringLiteral("0"), source},
      {QStringLiteral("--timeout"), QStringLiteral("soon"), source},
      {QStringLiteral("--memory-limit"), QStringLiteral("-1"), source},
      {QStringLiteral("--ext"), QStringLiteral(","), source},
      {QStringLiteral("--no-such-option"), source},
      {QStringLiteral("--json"), report},  // no PATH
  };
  for (const QStringList& arguments : cases) {
    // "--json report" is added to every case so the test can show that no report is written when
    // usage is wrong. The last case ends up giving it twice.
    const RunResult run = RunConvert(arguments + QStringList{QStringLiteral("--json"), report});
    EXPECT_EQ(run.exitCode, 2) << qPrintable(arguments.join(u' '));
    EXPECT_TRUE(run.errorOutput.startsWith(QStringLiteral("tessaly convert: ")))
        << qPrintable(run.errorOutput);
    // Shows that nothing was converted, not even the valid source a.ods.
    EXPECT_EQ(HtmlFilesBelow(m_dir.path()), QStringList()) << qPrintable(arguments.join(u' '));
    EXPECT_FALSE(QFile::exists(report)) << qPrintable(arguments.join(u' '));
  }
  // The missing --out folder must not be created as a side effect of checking it.
  EXPECT_FALSE(QFile::exists(Path(QStringLiteral("missing"))));
}

TEST_F(ConvertCommandTest, TwoJobsWriteTheSameFilesAsOne) {
  // Six sheets with 5, 10, ... 30 data rows, so the two workers get jobs of different lengths.
  MakeVariedSheets(QStringLiteral("in"), 6);
  ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("one"))));
  ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("two"))));
  const RunResult one =
      RunConvert({QStringLiteral("--jobs"), QStringLiteral("1"), QStringLiteral("--out"),
                  Path(QStringLiteral("one")), Path(QStringLiteral("in"))});
  ASSERT_EQ(one.exitCode, 0) << qPrintable(one.errorOutput);
  const RunResult two =
      RunConvert({QStringLiteral("--jobs"), QStringLiteral("2"), QStringLiteral("--out"),
                  Path(QStringLiteral("two")), Path(QStringLiteral("in"))});
  ASSERT_EQ(two.exitCode, 0) << qPrintable(two.errorOutput);

  const QStringList files = HtmlFilesBelow(Path(QStringLiteral("one")));
  ASSERT_EQ(files.size(), 6);
  // Same relative names in both trees, and below the bytes must match too, so the number of jobs
  // changes neither naming nor content.
  EXPECT_EQ(HtmlFilesBelow(Path(QStringLiteral("two"))), files);
  // With --out given, nothing is written beside the sources.
  EXPECT_EQ(HtmlFilesBelow(Path(QStringLiteral("in"))), QStringList());
  for (const QString& file : files) {
    EXPECT_EQ(ReadAll(Path("one/" + file)), ReadAll(Path("two/" + file))) << qPrintable(file);
  }
}

// The folder ends up with 10 sources: 3 varied sheets, "many rows", "empty and odd", and five
// files of the older format or template kinds. Hence the 10 reference pages.
TEST_F(ConvertCommandTest, WritesWhatTheOfficesOwnConverterWrites) {
  MakeVariedSheets(QStringLiteral("in"), 3);
  // Large enough that an office left to itself would read it on a thread of its own.
  QList<QList<QVariant>> many;
  for (int r = 0; r < 400; ++r) {
    many.append({QStringLiteral("row %1 & <i>more</i>").arg(r), r * 1.25,
                 Formula{QStringLiteral("of:=[.B%1]+1").arg(r + 1), r * 1.25 + 1}});
  }
  MakeSheet(QStringLiteral("in/many rows.ods"), many);
  // The first row is empty, one cell has leading, trailing and doubled spaces, one has a line
  // break, and the sheet name contains &.
  MakeSheet(QStringLiteral("in/empty and odd.ods"),
            {{},
             {QVariant(), QStringLiteral("  spaced  text  ")},
             {QStringLiteral("line one\nline two")}},
            QStringLiteral("Odd & Sheet"));
  // Templates, the older format, and names that do not say what a file holds: the import
  // filter must come from the content, and a template opens as a new document.
  const QList<QList<QVariant>> rows = {{QStringLiteral("Grüße & <b>old</b>"), 42},
                                       {QStringLiteral("second"), 2.5}};
  const Sheet old{QStringLiteral("Old"), rows};
  QString error;
  ASSERT_TRUE(WriteSxc(Path(QStringLiteral("in/old format.sxc")), {old}, false, &error))
      << qPrintable(error);
  ASSERT_TRUE(WriteSxc(Path(QStringLiteral("in/old template.stc")), {old}, true, &error))
      << qPrintable(error);
  ASSERT_TRUE(WriteOts(Path(QStringLiteral("in/template.ots")),
                       {Sheet{QStringLiteral("New"), rows}}, &error))
      << qPrintable(error);
  // Old-format content under a .ods name. Together with the next line (new content under .sxc),
  // the extension alone cannot pick the right import filter.
  ASSERT_TRUE(WriteSxc(Path(QStringLiteral("in/old named new.ods")), {old}, false, &error))
      << qPrintable(error);
  MakeSheet(QStringLiteral("in/new named old.sxc"), rows);
  ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("ours"))));
  ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("reference"))));

  const RunResult ours = RunConvert(
      {QStringLiteral("--out"), Path(QStringLiteral("ours")), Path(QStringLiteral("in"))});
  ASSERT_EQ(ours.exitCode, 0) << qPrintable(ours.errorOutput);

  QStringList sources;
  // Only top-level files of "in" are listed, which is every source made above. No HTML exists
  // there yet, because "ours" went to --out.
  for (const QString& source : QDir(Path(QStringLiteral("in"))).entryList(QDir::Files)) {
    sources << Path("in/" + source);
  }
  RunOfficesConverter(sources, Path(QStringLiteral("reference")));

  const QStringList files = HtmlFilesBelow(Path(QStringLiteral("reference")));
  ASSERT_EQ(files.size(), 10);
  // The program must name its 10 pages exactly as the office's own converter does.
  EXPECT_EQ(HtmlFilesBelow(Path(QStringLiteral("ours"))), files);
  for (const QString& file : files) {
    const QByteArray reference = ReadAll(Path("reference/" + file));
    // Run-specific meta lines are removed from both sides, and then the pages must match byte for
    // byte.
    EXPECT_EQ(WithoutStampLines(ReadAll(Path("ours/" + file))), WithoutStampLines(reference))
        << qPrintable(file);
    // Makes sure the reference holds a table, so two equally empty pages cannot pass as equal.
    EXPECT_TRUE(reference.contains("<td")) << qPrintable(file);
  }
}

TEST_F(ConvertCommandTest, PicturesPointWhereTheOfficesOwnConverterPointsThem) {
  // One picture linked beside its document ("../pic.png" inside the package), one held in
  // its document and written beside the page.
  const QByteArray png = QByteArray::fromBase64(
      "iVBORw0KGgoAAAANSUhEUgAAAAgAAAAICAIAAABLbSncAAAAEklEQVR4nGP4z8CAFWEXHbQSACj/"
      "P8Fu7N9hAAAAAElFTkSuQmCC");
  // Builds the same pair of documents in a folder: pic.png on disk, linked.ods pointing to it as
  // "../pic.png" inside the package, and "held one.ods" holding the picture itself.
  const auto make = [&](const QString& folder) {
    ASSERT_TRUE(QDir().mkpath(Path(folder)));
    QFile picture(Path(folder + QStringLiteral("/pic.png")));
    ASSERT_TRUE(picture.open(QIODevice::WriteOnly) && picture.write(png) == png.size());
    const QList<Sheet> sheets = {Sheet{QStringLiteral("Data"), {{QStringLiteral("a cell")}}}};
    OdsExtras linked;
    linked.linkedImageUrl = QStringLiteral("../pic.png");
    OdsExtras held;
    held.embeddedPng = png;
    ASSERT_TRUE(WriteOds(Path(folder + QStringLiteral("/linked.ods")), sheets, linked));
    ASSERT_TRUE(WriteOds(Path(folder + QStringLiteral("/held one.ods")), sheets, held));
  };
  make(QStringLiteral("in/sub"));
  // The copy in beside/sub gets the office's in-place output, so its pages and pictures do not mix
  // with ours in in/sub.
  make(QStringLiteral("beside/sub"));
  const QStringList sources = {Path(QStringLiteral("in/sub/linked.ods")),
                               Path(QStringLiteral("in/sub/held one.ods"))};
  // Ours in place, under --out, and in a mirrored tree; the office's converter into the
  // same folders (beside the source: in a copy of the tree).
  ASSERT_EQ(RunConvert({Path(QStringLiteral("in"))}).exitCode, 0);
  RunOfficesConverter({Path(QStringLiteral("beside/sub/linked.ods")),
                       Path(QStringLiteral("beside/sub/held one.ods"))},
                      Path(QStringLiteral("beside/sub")));
  ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("out"))));
  // Sources named on the command line with --out: both results go straight into "out", next to the
  // office's "out-reference".
  ASSERT_EQ(RunConvert(QStringList{QStringLiteral("--out"), Path(QStringLiteral("out"))} + sources)
                .exitCode,
            0);
  RunOfficesConverter(sources, Path(QStringLiteral("out-reference")));
  ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("tree"))));
  ASSERT_EQ(RunConvert(
                {QStringLiteral("--out"), Path(QStringLiteral("tree")), Path(QStringLiteral("in"))})
                .exitCode,
            0);
  RunOfficesConverter(sources, Path(QStringLiteral("tree-reference/sub")));

  const QList<std::pair<QString, QString>> places = {
      {"in/sub", "beside/sub"}, {"out", "out-reference"}, {"tree/sub", "tree-reference/sub"}};
  for (const auto& [ours, reference] : places) {
    SCOPED_TRACE(ours.toStdString());
    const QStringList written =
        QDir(Path(reference)).entryList({"*.html", "*.png", "*.jp*g"}, QDir::Files);
    // Exactly one picture file is named with "_html_", the one written out from "held one.ods".
    // The linked picture is not copied.
    QStringList pictures = written.filter(QStringLiteral("_html_"));
    EXPECT_EQ(pictures.size(), 1) << qPrintable(written.join(u' '));
    // Ours must hold the same page and picture file names as the office's output in the matching
    // place.
    EXPECT_EQ(QDir(Path(ours)).entryList({"*.html", "*.png", "*.jp*g"}, QDir::Files), written);
    for (const QString& page : {QStringLiteral("linked.html"), QStringLiteral("held one.html")}) {
      const QByteArray theirs = ReadAll(Path(reference + u'/' + page));
      // Both pages of the reference carry an <img>, so the comparison below really covers the
      // picture paths.
      EXPECT_TRUE(theirs.contains("<img src=")) << qPrintable(page);
      // Compared as std::string so a mismatch prints both texts in full.
      EXPECT_EQ(WithoutStampLines(ReadAll(Path(ours + u'/' + page))).toStdString(),
                WithoutStampLines(theirs).toStdString())
          << qPrintable(page);
    }
  }
}

}  // namespace
}  // namespace tessaly
