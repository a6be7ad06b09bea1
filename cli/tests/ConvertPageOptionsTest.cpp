// The real program's "convert" command with the real office on what a page holds:
// protected documents and their passwords, pictures inside the page, script links,
// fragments, print ranges, merges over hidden lines and formulas over sheets left out.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "office/UnoOffice.h"
#include "resources/OdsWriter.h"
#include "tests/support/FlatSpreadsheet.h"
#include "tests/support/HtmlCells.h"
#include "tests/support/HtmlTables.h"
#include "tests/support/OdsFixtures.h"
#include "tests/support/OfficeFixtures.h"
#include "tests/support/OfficeProcesses.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TestFiles.h"

namespace tessaly {
namespace {

// A small red picture.
const QByteArray kPng = QByteArray::fromBase64(
    "iVBORw0KGgoAAAANSUhEUgAAAAgAAAAICAIAAABLbSncAAAAEklEQVR4nGP4z8CAFWEXHbQSACj/"
    "P8Fu7N9hAAAAAElFTkSuQmCC");

QByteArray Cell(const QByteArray& text, const QByteArray& attributes = {}) {
  return "<table:table-cell " + attributes + " office:value-type=\"string\"><text:p>" + text +
         "</text:p></table:table-cell>";
}

QByteArray Row(const QByteArray& cells, const QByteArray& attributes = {}) {
  return "<table:table-row " + attributes + ">" + cells + "</table:table-row>\n";
}

class ConvertPageOptionsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(m_dir.isValid() && m_profiles.isValid()); }

  void TearDown() override { EXPECT_TRUE(WaitForNoOfficeUsing(m_profiles.path()).isEmpty()); }

  QString Path(const QString& relative) const { return m_dir.filePath(relative); }

  ProgramRun Run(const QStringList& arguments, const QString& passwordVariable = {}) {
    QProcess process;
    process.setProgram(ProgramPath());
    process.setArguments(
        QStringList{QStringLiteral("convert"), QStringLiteral("--jobs"), QStringLiteral("1")} +
        arguments);
    process.setWorkingDirectory(m_dir.path());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TESSALY_OFFICE_PROFILES"), m_profiles.path());
    environment.remove(QStringLiteral("TESSALY_PASSWORD"));
    if (!passwordVariable.isEmpty())
      environment.insert(QStringLiteral("TESSALY_PASSWORD"), passwordVariable);
    process.setProcessEnvironment(environment);
    process.start();
    return FinishProgram(process);
  }

  QStringList Cells(const QString& relative) {
    QString error;
    QStringList cells = HtmlCellTexts(Path(relative), &error);
    EXPECT_TRUE(error.isEmpty()) << qPrintable(error);
    cells.removeAll(QString());
    return cells;
  }

  QStringList FilesIn(const QString& relative) {
    return QDir(Path(relative)).entryList(QDir::Files | QDir::Hidden);
  }

  void MakeFlat(const QString& relative, const QByteArray& tables) {
    QString error;
    ASSERT_TRUE(WriteFlatSpreadsheet(Path(relative), tables, &error)) << qPrintable(error);
  }

  QTemporaryDir m_dir;
  QTemporaryDir m_profiles;
};

TEST_F(ConvertPageOptionsTest, AProtectedDocumentOpensWithThePasswordGivenAndNeverTellsIt) {
  const QString password = QStringLiteral("Zq9-pass word-Wx");
  const QString wrong = QStringLiteral("wrong-Pw-42");
  QString error;
  ASSERT_TRUE(WriteOds(Path("plain.ods"),
                       {Sheet{QStringLiteral("Data"), {{QStringLiteral("open text")}}}}, &error));
  ASSERT_TRUE(WriteOds(Path("source.ods"),
                       {Sheet{QStringLiteral("Data"), {{QStringLiteral("protected text")}}}},
                       &error));
  {
    OfficeLaunch launch;
    launch.headless = true;
    launch.profileRoot = m_profiles.filePath(QStringLiteral("fixtures"));
    UnoOffice maker(launch);
    ASSERT_TRUE(
        SaveWithPassword(maker, Path("source.ods"), Path("protected.ods"), password, &error))
        << qPrintable(error);
  }
  ASSERT_TRUE(WriteAll(Path("right.txt"), password.toUtf8() + "\nnot this line\n"));
  ASSERT_TRUE(WriteAll(Path("wrong.txt"), wrong.toUtf8() + "\n"));
  const QString file = Path("protected.ods");

  struct Attempt {
    const char* name;
    QStringList options;
    QString variable;
    QString failure;  // empty: converts
  };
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
    QFile::remove(Path("protected.html"));
    QFile::remove(Path("plain.html"));
    // A dialog waiting for an answer would be stopped after --timeout as a hang.
    const ProgramRun run =
        Run(attempt.options + QStringList{"--verbose", "--timeout", "60", "--log", "run.log",
                                          "--json", "run.json", "protected.ods", "plain.ods"},
            attempt.variable);
    EXPECT_EQ(run.exitCode, attempt.failure.isEmpty() ? 0 : 1)
        << attempt.name << qPrintable(run.errorOutput);
    if (attempt.failure.isEmpty()) {
      EXPECT_EQ(Cells("protected.html"), QStringList{"protected text"}) << attempt.name;
    } else {
      EXPECT_TRUE(run.errorOutput.contains(attempt.failure))
          << attempt.name << qPrintable(run.errorOutput);
      EXPECT_FALSE(run.errorOutput.contains(QStringLiteral("did not answer"))) << attempt.name;
      EXPECT_FALSE(QFile::exists(Path("protected.html")));
    }
    // Documents without a password convert as always, with one given or not.
    EXPECT_EQ(Cells("plain.html"), QStringList{"open text"}) << attempt.name;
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

  ProgramRun run = Run({"--out", "files", "in/book.ods"});
  ASSERT_EQ(run.exitCode, 0) << qPrintable(run.errorOutput);
  EXPECT_EQ(FilesIn("files").size(), 2) << qPrintable(FilesIn("files").join(u' '));

  run = Run({"--out", "inline", "--images", "inline", "in/book.ods"});
  ASSERT_EQ(run.exitCode, 0) << qPrintable(run.errorOutput);
  EXPECT_EQ(FilesIn("inline"), QStringList{"book.html"});
  const QByteArray page = ReadAll(Path("inline/book.html"));
  EXPECT_TRUE(page.contains("<img src=\"data:image/png;base64,")) << page.toStdString();
  EXPECT_EQ(Cells("inline/book.html"), Cells("files/book.html"));

  // Each split page and each fragment with its own pictures inside.
  run = Run({"--out", "split", "--images", "inline", "--split-sheets", "in/book.ods"});
  ASSERT_EQ(run.exitCode, 0) << qPrintable(run.errorOutput);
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
    extras.linkedObjectUrl = QStringLiteral("file:///etc/passwd");
    if (pictured) extras.embeddedPng = kPng;
    ASSERT_TRUE(WriteOds(Path(pictured ? "in/pictured.ods" : "in/ole-link.ods"),
                         {Sheet{QStringLiteral("One"), {{QStringLiteral("first")}}}}, extras,
                         &error))
        << qPrintable(error);
  }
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
      EXPECT_EQ(page.contains("src=\"\""), QByteArray(images) != "skip")
          << name << page.toStdString();
    }
  }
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
  ProgramRun run = Run({"--out", "whole", "in/book.ods"});
  ASSERT_EQ(run.exitCode, 0) << qPrintable(run.errorOutput);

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
      const QByteArray html = ReadAll(Path(folder + u'/' + page)).toLower();
      for (const char* frame : {"<html", "<head", "<body", "</body>", "<!doctype"})
        EXPECT_FALSE(html.contains(frame)) << qPrintable(folder) << frame;
      EXPECT_TRUE(html.contains("<table")) << qPrintable(folder);
      EXPECT_EQ(html.contains("<img"), folder == QLatin1String("files")) << qPrintable(folder);
    }
  }
  EXPECT_EQ(Cells("skip/book.html"), Cells("whole/book.html"));
  EXPECT_EQ(FilesIn("skip"), QStringList{"book.html"});
  EXPECT_EQ(FilesIn("split"), (QStringList{"book-One.html", "book-Two.html"}));
  EXPECT_EQ(Cells("split/book-Two.html"), (QStringList{"second", "2"}));
}

TEST_F(ConvertPageOptionsTest, ScriptLinksLoseTheirTargetsUnlessKept) {
  QByteArray rows;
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
  const QByteArray safe = ReadAll(Path("links.html"));
  for (const char* scheme : {"javascript:", "vbscript:", "data:"})
    EXPECT_FALSE(safe.contains(scheme)) << scheme;
  EXPECT_TRUE(safe.contains("href=\"https://example.org/\""));
  EXPECT_EQ(Cells("links.html"), (QStringList{"link", "link", "link", "link"}));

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
  for (int r = 0; r < 4; ++r) {
    QByteArray cells;
    for (int c = 0; c < 4; ++c) cells += Cell(QStringLiteral("r%1c%2").arg(r).arg(c).toUtf8());
    report += Row(cells);
  }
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
  EXPECT_EQ(HtmlTableRowWidths(Path("picked/book.html"), &error).value(0), (QList<int>{3, 3}))
      << qPrintable(error);
  EXPECT_EQ(Cells("picked/book.html"), (QStringList{"title", "d1", "a2", "c2", "d2", "2", "4"}));
  run = Run({"--out", "split", "--split-sheets", "book.fods"});
  ASSERT_EQ(run.exitCode, 0) << qPrintable(run.errorOutput);
  EXPECT_EQ(HtmlTableRowWidths(Path("split/book-Layout.html"), &error),
            (QList<QList<int>>{{3, 3}}));
  // The array formula keeps its values without the sheet it reads.
  EXPECT_EQ(Cells("split/book-Summary.html"), (QStringList{"2", "4"}));
}

}  // namespace
}  // namespace tessaly
