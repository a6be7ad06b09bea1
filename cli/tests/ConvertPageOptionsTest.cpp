// The real program's "convert" command with the real office on what a page holds:
// protected documents and their passwords, pictures inside the page, script links,
// fragments, print ranges, merges over hidden lines and formulas over sheets left out,
// recalculation and how text sources are read.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "office/UnoOffice.h"
#include "resources/OdsWriter.h"
#include "tests/support/BrowserScreenshot.h"
#include "tests/support/FlatSpreadsheet.h"
#include "tests/support/HtmlCells.h"
#include "tests/support/HtmlTables.h"
#include "tests/support/OdsFixtures.h"
#include "tests/support/OfficeFixtures.h"
#include "tests/support/OfficeProcesses.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TestFiles.h"
#include "tests/support/XlsxFixture.h"

namespace tessaly {
namespace {

// A small red picture.
const QByteArray kPng = QByteArray::fromBase64(
    "iVBORw0KGgoAAAANSUhEUgAAAAgAAAAICAIAAABLbSncAAAAEklEQVR4nGP4z8CAFWEXHbQSACj/"
    "P8Fu7N9hAAAAAElFTkSuQmCC");

// Builds one ODF string cell. The attributes go in after the tag name and the text goes in as is,
// so both must already be valid XML: a "<" in a text or sheet name has to be written "&lt;".
QByteArray Cell(const QByteArray& text, const QByteArray& attributes = {}) {
  return "<table:table-cell " + attributes + " office:value-type=\"string\"><text:p>" + text +
         "</text:p></table:table-cell>";
}

// Wraps cells in one row; the trailing newline puts each row on its own line of the flat document.
QByteArray Row(const QByteArray& cells, const QByteArray& attributes = {}) {
  return "<table:table-row " + attributes + ">" + cells + "</table:table-row>\n";
}

// m_dir holds sources and results and is the program's working folder. m_profiles holds the office
// profiles, both the program's and the fixture maker's, so TearDown can wait for their processes.
class ConvertPageOptionsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(m_dir.isValid() && m_profiles.isValid()); }

  // After each test no office process may still be using the profiles folder; a non-empty answer
  // fails the test.
  void TearDown() override { EXPECT_TRUE(WaitForNoOfficeUsing(m_profiles.path()).isEmpty()); }

  QString Path(const QString& relative) const { return m_dir.filePath(relative); }

  ProgramRun Run(const QStringList& arguments, const QString& passwordVariable = {}) {
    QProcess process;
    process.setProgram(ProgramPath());
    // "--jobs 1" comes before the test's own arguments on each run.
    process.setArguments(
        QStringList{QStringLiteral("convert"), QStringLiteral("--jobs"), QStringLiteral("1")} +
        arguments);
    process.setWorkingDirectory(m_dir.path());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Points the program's office profiles into m_profiles, where TearDown looks for left-over
    // offices.
    environment.insert(QStringLiteral("TESSALY_OFFICE_PROFILES"), m_profiles.path());
    // Removed first, so a TESSALY_PASSWORD in the test's own environment cannot reach the program.
    // It is set only when a test passes one.
    environment.remove(QStringLiteral("TESSALY_PASSWORD"));
    if (!passwordVariable.isEmpty())
      environment.insert(QStringLiteral("TESSALY_PASSWORD"), passwordVariable);
    process.setProcessEnvironment(environment);
    process.start();
    return FinishProgram(process);
  }

  QStringList Cells(const QString& relative) {
    QString error;
    // A page that cannot be read leaves its error for the EXPECT below.
    QStringList cells = HtmlCellTexts(Path(relative), &error);
    EXPECT_TRUE(error.isEmpty()) << qPrintable(error);
    // Empty cells are dropped, so a 4 by 4 sheet gives 16 texts, and a row "x", "", "y" reads "x",
    // "y".
    cells.removeAll(QString());
    return cells;
  }

  QStringList FilesIn(const QString& relative) {
    // Hidden files count too, so a left-over dot file beside the pages shows up in the comparison.
    return QDir(Path(relative)).entryList(QDir::Files | QDir::Hidden);
  }

  void MakeFlat(const QString& relative, const QByteArray& tables) {
    QString error;
    // The tables are ODF table XML built from Row, Cell, Number and Formula.
    ASSERT_TRUE(WriteFlatSpreadsheet(Path(relative), tables, &error)) << qPrintable(error);
  }

  QTemporaryDir m_dir;
  QTemporaryDir m_profiles;
};

TEST_F(ConvertPageOptionsTest, AProtectedDocumentOpensWithThePasswordGivenAndNeverTellsIt) {
  // A space, digits and mixed case inside, so the password must be taken whole, as its first line.
  const QString password = QStringLiteral("Zq9-pass word-Wx");
  const QString wrong = QStringLiteral("wrong-Pw-42");
  QString error;
  ASSERT_TRUE(WriteOds(Path("plain.ods"),
                       {Sheet{QStringLiteral("Data"), {{QStringLiteral("open text")}}}}, &error));
  ASSERT_TRUE(WriteOds(Path("source.ods"),
                       {Sheet{QStringLiteral("Data"), {{QStringLiteral("protected text")}}}},
                       &error));
  {
    // The office that saves the protected copy uses a profile under m_profiles, so TearDown's wait
    // covers it as well. The block confines maker to this step.
    OfficeLaunch launch;
    launch.headless = true;
    launch.profileRoot = m_profiles.filePath(QStringLiteral("fixtures"));
    UnoOffice maker(launch);
    ASSERT_TRUE(
        SaveWithPassword(maker, Path("source.ods"), Path("protected.ods"), password, &error))
        << qPrintable(error);
  }
  // Only the first line counts as the password: the attempt "file" converts although the file
  // holds a second line.
  ASSERT_TRUE(WriteAll(Path("right.txt"), password.toUtf8() + "\nnot this line\n"));
  ASSERT_TRUE(WriteAll(Path("wrong.txt"), wrong.toUtf8() + "\n"));
  const QString file = Path("protected.ods");

  // One way of giving the password, or of not giving it. failure is the text stderr must hold when
  // the document does not open.
  struct Attempt {
    const char* name;
    QStringList options;
    QString variable;
    QString failure;  // empty: converts
  };
  // The last attempt gives the right file and the wrong variable and still converts, so the file
  // is taken over the variable.
  const QList<Attempt> attempts = {
      {"none",
       {},
       {},
       file + " is protected by a password; give it with --password-file or TESSALY_PASSWORD."},
      {"wrong file",
       {"--password-file", "wrong.txt"},
       {},
       "The password given does not open " + file + "."},
      {"wrong variable", {}, wrong, "The password given does not open " + file + "."},
      {"file", {"--password-file", "right.txt"}, {}, {}},
      {"variable", {}, password, {}},
      {"the file wins", {"--password-file", "right.txt"}, wrong, {}},
  };
  for (const Attempt& attempt : attempts) {
    // The previous attempt's pages are removed, so a page left from it cannot pass this attempt's
    // checks.
    QFile::remove(Path("protected.html"));
    QFile::remove(Path("plain.html"));
    // A dialog waiting for an answer would be stopped after --timeout as a hang.
    const ProgramRun run =
        Run(attempt.options + QStringList{"--verbose", "--timeout", "60", "--log", "run.log",
                                          "--json", "run.json", "protected.ods", "plain.ods"},
            attempt.variable);
    // A protected document that does not open makes the run exit with 1, while plain.ods in the
    // same run still converts.
    EXPECT_EQ(run.exitCode, attempt.failure.isEmpty() ? 0 : 1)
        << attempt.name << qPrintable(run.errorOutput);
    if (attempt.failure.isEmpty()) {
      EXPECT_EQ(Cells("protected.html"), QStringList{"protected text"}) << attempt.name;
    } else {
      EXPECT_TRUE(run.errorOutput.contains(attempt.failure))
          << attempt.name << qPrintable(run.errorOutput);
      // The failure must come from the password check, not from the office failing to answer in
      // time.
      EXPECT_FALSE(run.errorOutput.contains(QStringLiteral("did not answer"))) << attempt.name;
      EXPECT_FALSE(QFile::exists(Path("protected.html")));
    }
    // Documents without a password convert as always, with one given or not.
    EXPECT_EQ(Cells("plain.html"), QStringList{"open text"}) << attempt.name;
    // Whether the password given is right, wrong or absent, neither password appears in stderr,
    // the log file or the JSON report.
    for (const QByteArray& told :
         {run.errorOutput.toUtf8(), ReadAll(Path("run.log")), ReadAll(Path("run.json"))}) {
      EXPECT_FALSE(told.contains(password.toUtf8())) << attempt.name;
      EXPECT_FALSE(told.contains(wrong.toUtf8())) << attempt.name;
    }
  }
}

TEST_F(ConvertPageOptionsTest, PicturesInsideThePageLeaveNoFilesBesideIt) {
  OdsExtras extras;
  extras.embeddedPng = kPng;
  QString error;
  ASSERT_TRUE(QDir().mkpath(Path("in")));
  ASSERT_TRUE(WriteOds(Path("in/book.ods"),
                       {Sheet{QStringLiteral("One"), {{QStringLiteral("first")}}},
                        Sheet{QStringLiteral("Two"), {{QStringLiteral("second")}}}},
                       extras, &error))
      << qPrintable(error);
  for (const char* folder : {"files", "inline", "split", "fragment"})
    ASSERT_TRUE(QDir().mkpath(Path(QLatin1String(folder))));

  // With the default picture option, the page and its picture file are written side by side: two
  // files in "files".
  ProgramRun run = Run({"--out", "files", "in/book.ods"});
  ASSERT_EQ(run.exitCode, 0) << qPrintable(run.errorOutput);
  EXPECT_EQ(FilesIn("files").size(), 2) << qPrintable(FilesIn("files").join(u' '));

  // "--images inline" puts the picture into the page as a data URL, so the page is the one file
  // there.
  run = Run({"--out", "inline", "--images", "inline", "in/book.ods"});
  ASSERT_EQ(run.exitCode, 0) << qPrintable(run.errorOutput);
  EXPECT_EQ(FilesIn("inline"), QStringList{"book.html"});
  const QByteArray page = ReadAll(Path("inline/book.html"));
  EXPECT_TRUE(page.contains("<img src=\"data:image/png;base64,")) << page.toStdString();
  // Inlining changes only how the picture is held; the cell texts match the page in "files".
  EXPECT_EQ(Cells("inline/book.html"), Cells("files/book.html"));

  // Each split page and each fragment with its own pictures inside.
  run = Run({"--out", "split", "--images", "inline", "--split-sheets", "in/book.ods"});
  ASSERT_EQ(run.exitCode, 0) << qPrintable(run.errorOutput);
  // "--split-sheets" writes one page per sheet, named after the book and the sheet.
  EXPECT_EQ(FilesIn("split"), (QStringList{"book-One.html", "book-Two.html"}));
  EXPECT_TRUE(ReadAll(Path("split/book-One.html")).contains("src=\"data:image/png;base64,"));
  run = Run({"--out", "fragment", "--images", "inline", "--fragment", "in/book.ods"});
  ASSERT_EQ(run.exitCode, 0) << qPrintable(run.errorOutput);
  EXPECT_EQ(FilesIn("fragment"), QStringList{"book.html"});
  EXPECT_TRUE(ReadAll(Path("fragment/book.html")).contains("src=\"data:image/png;base64,"));
}

TEST_F(ConvertPageOptionsTest, ALinkedObjectKeepsTheLinkTheOfficeWritesWithEveryPictureOption) {
  // An object the document only links to has no picture: the office's own converter writes
  // it as <img src="">, a link to the page itself.
  QString error;
  ASSERT_TRUE(QDir().mkpath(Path("in")));
  for (const bool pictured : {false, true}) {
    OdsExtras extras;
    // A linked object pointing at a local file URL. The second book has an embedded picture as
    // well.
    extras.linkedObjectUrl = QStringLiteral("file:///etc/passwd");
    if (pictured) extras.embeddedPng = kPng;
    ASSERT_TRUE(WriteOds(Path(pictured ? "in/pictured.ods" : "in/ole-link.ods"),
                         {Sheet{QStringLiteral("One"), {{QStringLiteral("first")}}}}, extras,
                         &error))
        << qPrintable(error);
  }
  // Both books are converted with each of the three picture options, the folder "in" being given
  // so both go in one run.
  for (const char* images : {"files", "inline", "skip"}) {
    SCOPED_TRACE(images);
    const QString out = QStringLiteral("out-") + QLatin1String(images);
    ASSERT_TRUE(QDir().mkpath(Path(out)));
    const ProgramRun run = Run({"--out", out, "--images", images, "in"});
    ASSERT_EQ(run.exitCode, 0) << qPrintable(run.errorOutput);
    for (const char* name : {"ole-link.html", "pictured.html"}) {
      const QByteArray page = ReadAll(Path(out + u'/' + QLatin1String(name)));
      EXPECT_TRUE(page.contains("first")) << name;
      // No page names the private folder its files were written in first.
      EXPECT_FALSE(page.contains(".tessaly-")) << name << page.toStdString();
      // src="" is there with "files" and "inline" and gone with "skip".
      EXPECT_EQ(page.contains("src=\"\""), QByteArray(images) != "skip")
          << name << page.toStdString();
    }
  }
  // With "inline" the linked object adds no file beside the pages.
  EXPECT_EQ(FilesIn("out-inline"), (QStringList{"ole-link.html", "pictured.html"}));
}

TEST_F(ConvertPageOptionsTest, FragmentsHoldOnlyTheTablesWithAnyPictureOption) {
  OdsExtras extras;
  extras.embeddedPng = kPng;
  QString error;
  ASSERT_TRUE(QDir().mkpath(Path("in")));
  ASSERT_TRUE(WriteOds(Path("in/book.ods"),
                       {Sheet{QStringLiteral("One"), {{QStringLiteral("first"), 1}}},
                        Sheet{QStringLiteral("Two"), {{QStringLiteral("second"), 2}}}},
                       extras, &error))
      << qPrintable(error);
  ASSERT_TRUE(QDir().mkpath(Path("whole")));
  // The whole page of the same book, for comparing the fragment's cells.
  ProgramRun run = Run({"--out", "whole", "in/book.ods"});
  ASSERT_EQ(run.exitCode, 0) << qPrintable(run.errorOutput);

  // Folder name and options for each case; "split" also makes one fragment per sheet.
  const QList<std::pair<QString, QStringList>> cases = {
      {"files", {"--images", "files"}},
      {"skip", {"--images", "skip"}},
      {"split", {"--images", "skip", "--split-sheets"}},
  };
  for (const auto& [folder, options] : cases) {
    ASSERT_TRUE(QDir().mkpath(Path(folder)));
    run = Run(QStringList{"--out", folder, "--fragment"} + options + QStringList{"in/book.ods"});
    ASSERT_EQ(run.exitCode, 0) << qPrintable(folder) << qPrintable(run.errorOutput);
    for (const QString& page : QDir(Path(folder)).entryList({QStringLiteral("*.html")})) {
      // Lowercased, so the frame tags are found in whatever case they are written.
      const QByteArray html = ReadAll(Path(folder + u'/' + page)).toLower();
      for (const char* frame : {"<html", "<head", "<body", "</body>", "<!doctype"})
        EXPECT_FALSE(html.contains(frame)) << qPrintable(folder) << frame;
      EXPECT_TRUE(html.contains("<table")) << qPrintable(folder);
      // A fragment holds <img only with "--images files"; with "skip" it has none.
      EXPECT_EQ(html.contains("<img"), folder == QLatin1String("files")) << qPrintable(folder);
    }
  }
  // Leaving the page frame out changes no cell.
  EXPECT_EQ(Cells("skip/book.html"), Cells("whole/book.html"));
  EXPECT_EQ(FilesIn("skip"), QStringList{"book.html"});
  EXPECT_EQ(FilesIn("split"), (QStringList{"book-One.html", "book-Two.html"}));
  // The second sheet's fragment holds the text and the number from WriteOds's row {"second", 2}.
  EXPECT_EQ(Cells("split/book-Two.html"), (QStringList{"second", "2"}));
}

TEST_F(ConvertPageOptionsTest, ScriptLinksLoseTheirTargetsUnlessKept) {
  QByteArray rows;
  // Three targets with script schemes and one https link. The data URL's "<script>" is written
  // escaped, as the XML attribute needs.
  for (const char* target :
       {"javascript:alert(1)", "vbscript:MsgBox(2)",
        "data:text/html,&lt;script&gt;alert(3)&lt;/script&gt;", "https://example.org/"}) {
    rows +=
        Row("<table:table-cell office:value-type=\"string\"><text:p><text:a "
            "xlink:type=\"simple\" xlink:href=\"" +
            QByteArray(target) + "\">link</text:a></text:p></table:table-cell>");
  }
  MakeFlat("links.fods", "<table:table table:name=\"Links\">" + rows + "</table:table>");
  ASSERT_TRUE(QDir().mkpath(Path("kept")));

  ProgramRun run = Run({"links.fods"});
  ASSERT_EQ(run.exitCode, 0) << qPrintable(run.errorOutput);
  // By default none of the three script schemes is left in the page. The https link keeps its
  // href, and all four cells still show "link".
  const QByteArray safe = ReadAll(Path("links.html"));
  for (const char* scheme : {"javascript:", "vbscript:", "data:"})
    EXPECT_FALSE(safe.contains(scheme)) << scheme;
  EXPECT_TRUE(safe.contains("href=\"https://example.org/\""));
  EXPECT_EQ(Cells("links.html"), (QStringList{"link", "link", "link", "link"}));

  // "--links keep" leaves the script targets in the hrefs as written.
  run = Run({"--out", "kept", "--links", "keep", "links.fods"});
  ASSERT_EQ(run.exitCode, 0) << qPrintable(run.errorOutput);
  const QByteArray kept = ReadAll(Path("kept/links.html"));
  for (const char* target :
       {"href=\"javascript:alert(1)\"", "href=\"vbscript:MsgBox(2)\"", "href=\"data:text/html,"})
    EXPECT_TRUE(kept.contains(target)) << target;
}

TEST_F(ConvertPageOptionsTest, PrintRangesMergesOverHiddenLinesAndFormulasOverLeftOutSheets) {
  // "Report" prints B2:C3 only; "Layout" hides column B, which a merged title spans;
  // "Summary" reads "Data" through an array formula.
  QByteArray report;
  // A 4 by 4 grid whose cells read "r<row>c<column>", counted from 0, from "r0c0" to "r3c3".
  for (int r = 0; r < 4; ++r) {
    QByteArray cells;
    for (int c = 0; c < 4; ++c) cells += Cell(QStringLiteral("r%1c%2").arg(r).arg(c).toUtf8());
    report += Row(cells);
  }
  // The print range $B$2:.$C$3 covers rows 2 and 3 and columns B and C, which hold "r1c1", "r1c2",
  // "r2c1" and "r2c2".
  const QByteArray tables =
      "<table:table table:name=\"Report\" table:print-ranges=\"$Report.$B$2:.$C$3\">" + report +
      "</table:table><table:table table:name=\"Layout\"><table:table-column/>"
      "<table:table-column table:visibility=\"collapse\"/>"
      "<table:table-column table:number-columns-repeated=\"2\"/>" +
      Row(Cell("title", "table:number-columns-spanned=\"3\" table:number-rows-spanned=\"1\"") +
          "<table:covered-table-cell table:number-columns-repeated=\"2\"/>" + Cell("d1")) +
      Row(Cell("a2") + Cell("b2") + Cell("c2") + Cell("d2")) +
      "</table:table><table:table table:name=\"Summary\">" +
      Row("<table:table-cell table:number-matrix-columns-spanned=\"1\" "
          "table:number-matrix-rows-spanned=\"2\" table:formula=\"of:=[Data.A1:.A2]*2\" "
          "office:value-type=\"float\" office:value=\"2\"><text:p>2</text:p></table:table-cell>") +
      Row("<table:table-cell office:value-type=\"float\" office:value=\"4\"><text:p>4</text:p>"
          "</table:table-cell>") +
      "</table:table><table:table table:name=\"Data\">" +
      Row("<table:table-cell office:value-type=\"float\" office:value=\"1\"><text:p>1</text:p>"
          "</table:table-cell>") +
      Row("<table:table-cell office:value-type=\"float\" office:value=\"2\"><text:p>2</text:p>"
          "</table:table-cell>") +
      "</table:table>";
  MakeFlat("book.fods", tables);
  for (const char* folder : {"whole", "printed", "picked", "split"})
    ASSERT_TRUE(QDir().mkpath(Path(QLatin1String(folder))));

  // Without "--print-ranges" all 16 cells of "Report" are shown.
  ProgramRun run = Run({"--out", "whole", "--sheet", "Report", "book.fods"});
  ASSERT_EQ(run.exitCode, 0) << qPrintable(run.errorOutput);
  EXPECT_EQ(Cells("whole/book.html").size(), 16);
  run = Run({"--out", "printed", "--print-ranges", "--sheet", "Report", "book.fods"});
  ASSERT_EQ(run.exitCode, 0) << qPrintable(run.errorOutput);
  EXPECT_EQ(Cells("printed/book.html"), (QStringList{"r1c1", "r1c2", "r2c1", "r2c2"}));

  // Every row of the table as wide as the others, whatever sheets are picked or split.
  run = Run({"--out", "picked", "--sheet", "Layout", "--sheet", "Summary", "book.fods"});
  ASSERT_EQ(run.exitCode, 0) << qPrintable(run.errorOutput);
  QString error;
  // Only Layout and Summary are picked, and value(0) is the Layout table. The title spans A to C,
  // but B is hidden, so its colspan drops to 2. With "d1" the row is 3 wide, like "a2", "c2",
  // "d2".
  EXPECT_EQ(HtmlTableRowWidths(Path("picked/book.html"), &error).value(0), (QList<int>{3, 3}))
      << qPrintable(error);
  // "b2" is missing because column B is hidden. "2" and "4" are Summary's array results, although
  // Data is not picked.
  EXPECT_EQ(Cells("picked/book.html"), (QStringList{"title", "d1", "a2", "c2", "d2", "2", "4"}));
  run = Run({"--out", "split", "--split-sheets", "book.fods"});
  ASSERT_EQ(run.exitCode, 0) << qPrintable(run.errorOutput);
  // In the split pages, the Layout page holds one table with the same widths.
  EXPECT_EQ(HtmlTableRowWidths(Path("split/book-Layout.html"), &error),
            (QList<QList<int>>{{3, 3}}));
  // The array formula keeps its values without the sheet it reads.
  EXPECT_EQ(Cells("split/book-Summary.html"), (QStringList{"2", "4"}));
}

TEST_F(ConvertPageOptionsTest, RecalcShowsComputedValuesInsteadOfStaleOnes) {
  // Another program left 999 as the value of B4*10; the office shows it as it is.
  QString error;
  // B4 holds 2, and B5 holds B4*10 with the cached value 999.
  ASSERT_TRUE(WriteXlsx(Path("stale.xlsx"),
                        "<row r=\"4\"><c r=\"B4\"><v>2</v></c></row>"
                        "<row r=\"5\"><c r=\"B5\"><f>B4*10</f><v>999</v></c></row>",
                        &error))
      << qPrintable(error);
  ASSERT_TRUE(QDir().mkpath(Path("as-held")));
  ASSERT_TRUE(QDir().mkpath(Path("computed")));
  ProgramRun run = Run({"--out", "as-held", "stale.xlsx"});
  ASSERT_EQ(run.exitCode, 0) << qPrintable(run.errorOutput);
  // Without "--recalc" the cached 999 is shown.
  EXPECT_EQ(Cells("as-held/stale.html"), (QStringList{"2", "999"}));
  run = Run({"--out", "computed", "--recalc", "stale.xlsx"});
  ASSERT_EQ(run.exitCode, 0) << qPrintable(run.errorOutput);
  // With "--recalc" B5 is computed again: 2 * 10 = 20.
  EXPECT_EQ(Cells("computed/stale.html"), (QStringList{"2", "20"}));
}

TEST_F(ConvertPageOptionsTest, TextSourcesAreReadWithTheSeparatorEncodingQuoteAndFirstLineGiven) {
  const QString utf16Text = QStringLiteral("Name\tMenge\n\u00c4pfel\t3\n");
  // The text as UTF-16 little-endian: the byte order mark FF FE, then each character as its low
  // byte followed by its high byte, so "N" gives 4E 00.
  QByteArray utf16("\xff\xfe");
  for (const QChar c : utf16Text) {
    utf16.append(static_cast<char>(c.unicode() & 0xff));
    utf16.append(static_cast<char>(c.unicode() >> 8));
  }
  // One text source: its name, bytes and reading options, and the cells its page must show.
  struct Case {
    const char* name;
    QString file;
    QByteArray content;
    QStringList options;
    QStringList cells;
  };
  // The ".tsv" case gives only an encoding and is still split at tabs. The last case skips the
  // first line and keeps "a;b" as one cell between single quotes.
  const QList<Case> cases = {
      {"semicolons in windows-1252",
       "names.csv",
       "Name;Wert\nM\xfcller;3,5\n",
       {"--csv-separator", "semicolon", "--csv-encoding", "windows-1252"},
       {"Name", "Wert", QStringLiteral("M\u00fcller"), "3,5"}},
      {"tabs in UTF-16",
       "wide.txt",
       utf16,
       {"--csv-separator", "tab", "--csv-encoding", "UTF-16"},
       {"Name", "Menge", QStringLiteral("\u00c4pfel"), "3"}},
      {"a .tsv is split at tabs once an encoding is given",
       "prices.tsv",
       "Preis\t\xa4 5\n",
       {"--csv-encoding", "ISO-8859-15"},
       {"Preis", QStringLiteral("\u20ac 5")}},
      {"quote and first line",
       "quoted.csv",
       "not this line\n'a;b';c\n",
       {"--csv-separator", ";", "--csv-quote", "'", "--csv-first-row", "2"},
       {"a;b", "c"}},
  };
  for (const Case& test : cases) ASSERT_TRUE(WriteAll(Path(test.file), test.content));

  // An encoding the office does not know is wrong usage, told before any office starts.
  const ProgramRun refused = Run({"--csv-encoding", "klingon-8", "names.csv"});
  // An encoding the office does not know ends the run with exit code 2, naming the option.
  EXPECT_EQ(refused.exitCode, 2) << qPrintable(refused.errorOutput);
  EXPECT_TRUE(refused.errorOutput.contains(
      QStringLiteral("--csv-encoding: the office knows no text encoding \"klingon-8\"")))
      << qPrintable(refused.errorOutput);
  // No office has started, so the profiles folder is still empty.
  EXPECT_TRUE(QDir(m_profiles.path()).isEmpty());

  for (const Case& test : cases) {
    // The page is named after the source without its extension: "names.csv" gives "names.html".
    const QString page = QFileInfo(test.file).completeBaseName() + QStringLiteral(".html");
    const ProgramRun run = Run(test.options + QStringList{test.file});
    ASSERT_EQ(run.exitCode, 0) << test.name << qPrintable(run.errorOutput);
    EXPECT_EQ(Cells(page), test.cells) << test.name;
  }
}

// The cells of a page that carry a formula, in order, as "formula -> shown text": the
// attribute's value as written, and the cell's text without tags.
QStringList FormulaCells(const QByteArray& page) {
  // The lazy ".*?" ends each match at the cell's own </td>, and DotMatchesEverythingOption lets a
  // cell's content run over several lines. Being static, the expressions are built once.
  static const QRegularExpression cell(
      QStringLiteral("<td data-formula=\"([^\"]*)\"[^>]*>(.*?)</td>"),
      QRegularExpression::DotMatchesEverythingOption);
  static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
  QStringList cells;
  for (const auto& match : cell.globalMatch(QString::fromUtf8(page))) {
    // The attribute value stays as written, escapes included, while the shown text loses its tags:
    // <td data-formula="=B1*10"><p>20</p></td> gives "=B1*10 -> 20".
    cells << match.captured(1) + QStringLiteral(" -> ") + match.captured(2).remove(tag).trimmed();
  }
  return cells;
}

// The page as it is without the formulas, and without the lines that change from run to run.
QByteArray WithoutFormulas(const QByteArray& page) {
  // Each data-formula attribute is removed with its leading space, so a page with formulas turns
  // into the plain page if nothing else differs.
  QByteArray without = QString::fromUtf8(page)
                           .remove(QRegularExpression(QStringLiteral(" data-formula=\"[^\"]*\"")))
                           .toUtf8();
  QByteArrayList kept;
  for (const QByteArray& line : without.split('\n')) {
    // Lines holding name="created" or name="changed" are dropped, as their values differ between
    // two runs.
    if (!line.contains("name=\"created\"") && !line.contains("name=\"changed\"")) kept << line;
  }
  return kept.join('\n');
}

// A float cell that also shows its value as text: Number("2") holds 2 and shows "2".
QByteArray Number(const char* value, const QByteArray& attributes = {}) {
  return "<table:table-cell " + attributes + " office:value-type=\"float\" office:value=\"" +
         value + "\"><text:p>" + value + "</text:p></table:table-cell>";
}

// A float cell with a formula after the "of:" prefix and the value it shows, as in
// Formula("=[.B1]*10", "20").
QByteArray Formula(const char* formula, const char* value, const QByteArray& attributes = {}) {
  return "<table:table-cell " + attributes + " table:formula=\"of:" + formula +
         "\" office:value-type=\"float\" office:value=\"" + value + "\"><text:p>" + value +
         "</text:p></table:table-cell>";
}

TEST_F(ConvertPageOptionsTest, FormulasGoToTheirCellsAcrossMergesHiddenLinesAndSheetsLeftOut) {
  // "Data": column B and row 2 hidden, a merge over the hidden column, one over two shown
  // columns, one over two rows, text that looks like a formula; "Other" starts at B2.
  const QByteArray tables =
      "<table:table table:name=\"Data\" table:print-ranges=\"$Data.$A$1:.$C$3\">"
      "<table:table-column/><table:table-column table:visibility=\"collapse\"/>"
      "<table:table-column table:number-columns-repeated=\"3\"/>" +
      Row(Cell("label") + Number("2") + Formula("=[.B1]*10", "20")) +
      Row(Number("1") + Formula("=[.A2]+1", "2"), "table:visibility=\"collapse\"") +
      Row(Formula("=SUM([.B1:.C1])", "22", "table:number-columns-spanned=\"2\"") +
          "<table:covered-table-cell/>" + Formula("=[.C1]-1", "19")) +
      Row(Cell("=not a formula") + "<table:table-cell/>" +
          Formula("=[.C3]+1", "20", "table:number-columns-spanned=\"2\"") +
          "<table:covered-table-cell/>" + Formula("=2*2", "4")) +
      Row(Formula("=1", "1", "table:number-rows-spanned=\"2\"") + "<table:table-cell/>" +
          Cell("x") + Formula("=[.C1]*2", "40")) +
      Row("<table:covered-table-cell/><table:table-cell/>" + Cell("y") +
          "<table:table-cell table:formula=\"of:=&quot;a&lt;b&quot;&quot;c&quot;\" "
          "office:value-type=\"string\" office:string-value=\"a&lt;b&quot;c\"><text:p>a&lt;b"
          "&quot;c</text:p></table:table-cell>") +
      "</table:table><table:table table:name=\"Other\">" + Row("<table:table-cell/>") +
      Row("<table:table-cell/>" + Formula("=1+1", "2") + Formula("=[$Data.C1]+1", "21")) +
      "</table:table>";
  MakeFlat("book.fods", tables);
  // The page writes references without brackets or prefix, so "of:=[.B1]*10" shows as "=B1*10".
  // The formula in hidden row 2 and the text "=not a formula" have no entry.
  const QStringList data = {"=B1*10 -> 20", "=SUM(B1:C1) -> 22",
                            "=C1-1 -> 19",  "=C3+1 -> 20",
                            "=2*2 -> 4",    "=1 -> 1",
                            "=C1*2 -> 40",  "=&quot;a&lt;b&quot;&quot;c&quot; -> a&lt;b&quot;c"};
  // "Other" starts at B2. Its second formula reads Data and keeps its text when Data is not
  // picked.
  const QStringList other = {"=1+1 -> 2", "=$Data.C1+1 -> 21"};
  struct Case {
    const char* name;
    QStringList options;
    QMap<QString, QStringList> pages;
  };
  // "printed" keeps the first three of data: the print range A1:C3 holds C1, the merge at A3 and
  // C3, with row 2 hidden.
  const QList<Case> cases = {
      {"whole", {}, {{"book.html", data + other}}},
      {"picked", {"--sheet", "Other"}, {{"book.html", other}}},
      {"split", {"--split-sheets"}, {{"book-Data.html", data}, {"book-Other.html", other}}},
      {"printed", {"--print-ranges"}, {{"book.html", data.mid(0, 3) + other}}},
  };
  for (const Case& test : cases) {
    const QString plain = QStringLiteral("plain-") + QLatin1String(test.name);
    const QString with = QStringLiteral("with-") + QLatin1String(test.name);
    ASSERT_TRUE(QDir().mkpath(Path(plain)) && QDir().mkpath(Path(with)));
    // Each case runs twice with the same options, once without and once with "--formulas", each
    // into its own folder.
    ProgramRun run = Run(test.options + QStringList{"--out", plain, "book.fods"});
    ASSERT_EQ(run.exitCode, 0) << test.name << qPrintable(run.errorOutput);
    run = Run(test.options + QStringList{"--formulas", "--out", with, "book.fods"});
    ASSERT_EQ(run.exitCode, 0) << test.name << qPrintable(run.errorOutput);
    for (auto page = test.pages.begin(); page != test.pages.end(); ++page) {
      const QByteArray withFormulas = ReadAll(Path(with + u'/' + page.key()));
      // The formulas land on the cells that show their values, in page order.
      EXPECT_EQ(FormulaCells(withFormulas), page.value()) << test.name << qPrintable(page.key());
      // Nothing else of the page changes.
      EXPECT_EQ(WithoutFormulas(withFormulas),
                WithoutFormulas(ReadAll(Path(plain + u'/' + page.key()))))
          << test.name << qPrintable(page.key());
      // Without "--formulas" no cell carries the attribute.
      EXPECT_FALSE(ReadAll(Path(plain + u'/' + page.key())).contains("data-formula"));
    }
  }
}

TEST_F(ConvertPageOptionsTest, AccessibleTablesHaveCaptionsHeadersAndTheLanguageAndLookTheSame) {
  // "People" repeats its first row on printed pages, whose first cell spans two columns;
  // "Plain" has no such rows. The document's language is German.
  const QByteArray tables =
      "<table:table table:name=\"People\"><table:table-header-rows>" +
      Row(Cell("Name", "table:number-columns-spanned=\"2\"") + "<table:covered-table-cell/>" +
          Cell("Age")) +
      "</table:table-header-rows>" + Row(Cell("Ann") + Cell("Lee") + Number("31")) +
      Row(Cell("Bo") + Cell("Kim") + Number("42")) +
      "</table:table><table:table table:name=\"Pl&lt;ain\">" + Row(Cell("x") + Cell("y")) +
      Row(Number("1") + Number("2")) + "</table:table>";
  QByteArray document = FlatSpreadsheet(tables);
  // The document's language comes from a default table-cell style, put in front of the body.
  document.replace(
      "<office:body>",
      "<office:styles xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
      "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\">"
      "<style:default-style style:family=\"table-cell\"><style:text-properties "
      "fo:language=\"de\" fo:country=\"DE\"/></style:default-style></office:styles><office:body>");
  ASSERT_TRUE(WriteAll(Path("book.fods"), document));
  for (const char* folder : {"plain", "accessible", "headed"})
    ASSERT_TRUE(QDir().mkpath(Path(QLatin1String(folder))));
  ProgramRun run = Run({"--out", "plain", "book.fods"});
  ASSERT_EQ(run.exitCode, 0) << qPrintable(run.errorOutput);
  run = Run({"--out", "accessible", "--accessible", "book.fods"});
  ASSERT_EQ(run.exitCode, 0) << qPrintable(run.errorOutput);
  // Three runs: plain, "--accessible", and "--accessible" with "--header-rows 1".
  run = Run({"--out", "headed", "--accessible", "--header-rows", "1", "book.fods"});
  ASSERT_EQ(run.exitCode, 0) << qPrintable(run.errorOutput);

  // Each table in turn: its caption and its header cells.
  const auto outline = [](const QByteArray& page) {
    static const QRegularExpression parts(QStringLiteral(
        "<caption[^>]*>([^<]*)</caption>|<thead>|</thead>|<th scope=\"col\"[^>]*>([^<]*)</th>"));
    QStringList found;
    for (const auto& match : parts.globalMatch(QString::fromUtf8(page))) {
      // captured(1) is the caption's text and captured(2) the header cell's; the chained
      // conditional picks between them by how the match starts.
      found << (match.captured(0).startsWith(QLatin1String("<caption"))
                    ? QStringLiteral("caption ") + match.captured(1)
                : match.captured(0).startsWith(QLatin1String("<th "))
                    ? QStringLiteral("th ") + match.captured(2)
                    : match.captured(0));
    }
    return found;
  };
  const QByteArray accessible = ReadAll(Path("accessible/book.html"));
  // Without "--header-rows" only "People" gets a head, from its repeated row. "Pl&lt;ain" gets a
  // caption with the sheet name still escaped.
  EXPECT_EQ(outline(accessible), (QStringList{"caption People", "<thead>", "th Name", "th Age",
                                              "</thead>", "caption Pl&lt;ain"}));
  // The header cell keeps its span of two columns and inherits its font weight.
  EXPECT_TRUE(accessible.contains("<th scope=\"col\" style=\"font-weight:inherit\" colspan=2"))
      << accessible.toStdString();
  // The page's language is the document's: lang="de-DE".
  EXPECT_TRUE(accessible.contains("<html lang=\"de-DE\">"));
  // "--header-rows 1" gives the first row of "Pl&lt;ain" a head too.
  EXPECT_EQ(outline(ReadAll(Path("headed/book.html"))),
            (QStringList{"caption People", "<thead>", "th Name", "th Age", "</thead>",
                         "caption Pl&lt;ain", "<thead>", "th x", "th y", "</thead>"}));

  // Nothing else changes: without what was added, the page is the office's.
  QString stripped = QString::fromUtf8(accessible);
  // Removes the captions, thead tags, added scope and style attributes and the lang attribute, and
  // turns th back into td. WithoutFormulas then drops the lines that change from run to run.
  stripped.remove(QRegularExpression(QStringLiteral("<caption[^>]*>[^<]*</caption>|</?thead>")))
      .remove(QRegularExpression(QStringLiteral(" scope=\"col\" style=\"[^\"]*\"| lang=\"de-DE\"")))
      .replace(QStringLiteral("<th"), QStringLiteral("<td"))
      .replace(QStringLiteral("</th>"), QStringLiteral("</td>"));
  EXPECT_EQ(WithoutFormulas(stripped.toUtf8()), WithoutFormulas(ReadAll(Path("plain/book.html"))));
  // And it looks the same.
  QString error;
  // Each page is shot in a browser at 500 by 400 pixels.
  for (const char* folder : {"plain", "headed"}) {
    ASSERT_TRUE(BrowserScreenshot(Path(QLatin1String(folder) + QStringLiteral("/book.html")),
                                  Path(QLatin1String(folder) + QStringLiteral(".png")), 500, 400,
                                  &error))
        << qPrintable(error);
  }
  // The two screenshots must be equal byte for byte.
  EXPECT_EQ(ReadAll(Path("headed.png")), ReadAll(Path("plain.png")));
}

}  // namespace
}  // namespace tessaly
