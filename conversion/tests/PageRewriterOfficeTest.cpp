// The rewriting of pages the real office wrote: pictures inside the page render as the
// picture files do in a real browser, script links lose their targets, and pages without
// either stay the office's byte for byte.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include "conversion/output/OutputNaming.h"
#include "conversion/page/ExportRecipe.h"
#include "conversion/page/PageExport.h"
#include "conversion/page/PageRewriter.h"
#include "office/UnoOffice.h"
#include "tests/support/BrowserScreenshot.h"
#include "tests/support/FlatSpreadsheet.h"
#include "tests/support/HtmlCells.h"
#include "tests/support/OdsFixtures.h"
#include "tests/support/OfficeProcesses.h"
#include "tests/support/TestFiles.h"

namespace tessaly {
namespace {

// A picture with shapes and colours that any wrong or missing picture would not match.
QByteArray TestPicture() {
  // 120×80 pixels, white, with a red top-left quarter and a blue bottom-right quarter. A green
  // circle of radius 20 centred at (60,40) overlaps both.
  QImage image(120, 80, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.fillRect(0, 0, 60, 40, QColor(200, 30, 30));
  painter.fillRect(60, 40, 60, 40, QColor(30, 30, 200));
  painter.setBrush(QColor(20, 160, 60));
  painter.drawEllipse(40, 20, 40, 40);
  // Painting ends before the image is saved.
  painter.end();
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  // The image is saved as PNG into the byte array through the buffer.
  image.save(&buffer, "PNG");
  return png;
}

// A flat spreadsheet document: the sheet "Links" with a row per link, the link on a cell
// and, in the next cell, made by HYPERLINK().
QByteArray LinksDocument(const QList<std::pair<QString, QString>>& links) {
  QByteArray rows;
  for (const auto& [target, text] : links) {
    // Escaped so targets such as "data:text/html,<script>…" stay well-formed inside XML attributes
    // and text.
    const QByteArray url = target.toHtmlEscaped().toUtf8();
    const QByteArray label = text.toHtmlEscaped().toUtf8();
    // Two cells per link: a text link reading "cell <label>", and a HYPERLINK formula whose quotes
    // are written "&quot;" and whose cached string is "formula <label>".
    rows +=
        "<table:table-row><table:table-cell office:value-type=\"string\"><text:p><text:a "
        "xlink:type=\"simple\" xlink:href=\"" +
        url + "\">cell " + label +
        "</text:a></text:p></table:table-cell>"
        "<table:table-cell table:formula=\"of:=HYPERLINK(&quot;" +
        url + "&quot;;&quot;formula " + label +
        "&quot;)\" office:value-type=\"string\" office:string-value=\"formula " + label +
        "\"><text:p>formula " + label + "</text:p></table:table-cell></table:table-row>\n";
  }
  return FlatSpreadsheet("<table:table table:name=\"Links\">\n" + rows + "</table:table>");
}

class PageRewriterOfficeTest : public ::testing::Test {
 protected:
  // Each test starts a headless office with its own profile root, so TearDown can tell when that
  // office is gone.
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    ASSERT_TRUE(m_profiles.isValid());
    OfficeLaunch launch;
    launch.headless = true;
    launch.profileRoot = m_profiles.path();
    m_office = std::make_unique<UnoOffice>(launch);
  }

  // The office is stopped first. An empty list means no process still uses the profile folder
  // before it is deleted.
  void TearDown() override {
    m_office.reset();
    EXPECT_TRUE(WaitForNoOfficeUsing(m_profiles.path()).isEmpty());
  }

  QString Path(const QString& relative) const { return m_dir.filePath(relative); }

  // The office's page for `source`, written at `page` as the office wrote it.
  void Convert(const QString& source, const QString& page) {
    // The page may sit in a subfolder, such as "files/", that does not exist yet.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(page).absolutePath()));
    PageOptions asWritten;
    // Links are kept as the office wrote them, so the tests see its raw page. Without a plan, the
    // page is written straight at `page`.
    asWritten.safeLinks = false;
    ExportRecipe(asWritten).Convert(m_office->Export(), source, page);
    ASSERT_TRUE(QFile::exists(page));
  }

  QImage Screenshot(const QString& page) {
    const QString picture = page + QStringLiteral(".screen.png");
    QString error;
    // A 500×400 screenshot is taken, saved beside the page.
    EXPECT_TRUE(BrowserScreenshot(page, picture, 500, 400, &error)) << qPrintable(error);
    // Converted so that == compares pixels in one format.
    return QImage(picture).convertToFormat(QImage::Format_RGB32);
  }

  QTemporaryDir m_dir;
  QTemporaryDir m_profiles;
  std::unique_ptr<UnoOffice> m_office;
};

TEST_F(PageRewriterOfficeTest, APageWithItsPicturesInsideRendersAsWithThePictureFiles) {
  OdsExtras extras;
  extras.embeddedPng = TestPicture();
  QString error;
  ASSERT_TRUE(WriteOds(Path("book.ods"),
                       {Sheet{QStringLiteral("Data"), {{QStringLiteral("beside the picture")}}}},
                       extras, &error))
      << qPrintable(error);
  // The page goes in its own folder so the office's picture files land beside it.
  Convert(Path("book.ods"), Path("files/book.html"));
  const QStringList written = QDir(Path("files")).entryList(QDir::Files);
  // More than the page itself means picture files were written.
  ASSERT_GT(written.size(), 1) << "the office wrote no picture file";

  // The same page with its pictures inside, alone in a folder; and alone without them.
  ASSERT_TRUE(QDir().mkpath(Path("inline")));
  ASSERT_TRUE(QDir().mkpath(Path("broken")));
  // "inline" gets the page and its picture files; "broken" gets the page alone.
  for (const QString& name : written)
    ASSERT_TRUE(QFile::copy(Path("files/") + name, Path("inline/") + name));
  ASSERT_TRUE(QFile::copy(Path("files/book.html"), Path("broken/book.html")));
  PageChanges changes;
  changes.inlinePictures = true;
  // Inlining puts the pictures into the page and removes their files, as the next check shows.
  PageRewriter::RewriteFile(Path("inline/book.html"), changes);
  EXPECT_EQ(QDir(Path("inline")).entryList(QDir::Files), QStringList{"book.html"});
  const QByteArray html = ReadAll(Path("inline/book.html"));
  EXPECT_TRUE(html.contains("src=\"data:image/png;base64,")) << html.toStdString();

  const QImage withFiles = Screenshot(Path("files/book.html"));
  const QImage inlined = Screenshot(Path("inline/book.html"));
  const QImage withoutFiles = Screenshot(Path("broken/book.html"));
  ASSERT_FALSE(withFiles.isNull());
  EXPECT_TRUE(inlined == withFiles) << "the page with its pictures inside renders differently";
  // Without this, a picture that never rendered would make the equality above hold trivially.
  EXPECT_FALSE(withoutFiles == withFiles) << "the picture does not show in the screenshots";
}

TEST_F(PageRewriterOfficeTest, ScriptLinksOfTheOfficesPageLoseTheirTargetsAndKeepTheirTexts) {
  // Script schemes in mixed case and an HTML data link, next to one ordinary web link.
  const QList<std::pair<QString, QString>> links = {
      {QStringLiteral("javascript:alert(1)"), QStringLiteral("one")},
      {QStringLiteral("JavaScript:alert(2)"), QStringLiteral("two")},
      {QStringLiteral("vbscript:MsgBox(3)"), QStringLiteral("three")},
      {QStringLiteral("data:text/html,<script>alert(4)</script>"), QStringLiteral("four")},
      {QStringLiteral("https://example.org/safe"), QStringLiteral("web")},
  };
  ASSERT_TRUE(WriteAll(Path("links.fods"), LinksDocument(links)));
  Convert(Path("links.fods"), Path("links.html"));
  const QByteArray office = ReadAll(Path("links.html"));
  // The office writes them as live links.
  for (const char* target :
       {"javascript:alert(1)", "JavaScript:alert(2)", "vbscript:MsgBox(3)", "data:text/html,"}) {
    // The office writes these as live links, so the rewrite has something to remove. The data link
    // is checked only up to its comma, since the rest is escaped.
    EXPECT_TRUE(office.contains(QByteArray("href=\"") + target)) << target;
  }
  QString error;
  // The cell texts before the rewrite, to compare with those after it.
  const QStringList texts = HtmlCellTexts(Path("links.html"), &error);
  ASSERT_TRUE(error.isEmpty()) << qPrintable(error);

  PageChanges changes;
  changes.dropScriptLinks = true;
  PageRewriter::RewriteFile(Path("links.html"), changes);
  const QByteArray safe = ReadAll(Path("links.html"));
  for (const char* target : {"javascript:", "JavaScript:", "vbscript:", "data:"})
    EXPECT_FALSE(safe.contains(target)) << target;
  // The web link stays in both its cell and its formula.
  EXPECT_EQ(safe.count("href=\"https://example.org/safe\""), 2);
  EXPECT_EQ(HtmlCellTexts(Path("links.html"), &error), texts);
  // Two cells per link: 10 texts.
  EXPECT_EQ(texts.count(), 2 * links.size());
}

TEST_F(PageRewriterOfficeTest, APageWithoutScriptLinksStaysTheOfficesOwn) {
  // A web link whose query holds "&", and a link to a cell within the book.
  ASSERT_TRUE(WriteAll(
      Path("safe.fods"),
      LinksDocument({{QStringLiteral("https://example.org/a?b=1&c=2"), QStringLiteral("web")},
                     {QStringLiteral("#Links.A1"), QStringLiteral("here")}})));
  QString error;
  ASSERT_TRUE(WriteOds(Path("sheets.ods"),
                       {Sheet{QStringLiteral("One"), {{1}}}, Sheet{QStringLiteral("Two"), {{2}}}},
                       &error))
      << qPrintable(error);
  // Each page, one with links and one with two sheets, must stay byte for byte the office's own
  // after the rewrite.
  for (const QString& name : {QStringLiteral("safe"), QStringLiteral("sheets")}) {
    const QString page = Path(name + QStringLiteral(".html"));
    Convert(Path(name + (name == QLatin1String("safe") ? ".fods" : ".ods")), page);
    const QByteArray office = ReadAll(page);
    PageChanges changes;
    changes.dropScriptLinks = true;
    PageRewriter::RewriteFile(page, changes);
    EXPECT_EQ(ReadAll(page), office) << qPrintable(name);
  }
}

TEST_F(PageRewriterOfficeTest, TheBodyOfAPageIsTheFiltersPageWithoutHeaderAndFooter) {
  QString error;
  ASSERT_TRUE(WriteOds(Path("book.ods"),
                       {Sheet{QStringLiteral("One"), {{1, QStringLiteral("a & b")}}},
                        Sheet{QStringLiteral("Two"), {{QStringLiteral("Grüße")}}}},
                       &error))
      << qPrintable(error);
  Convert(Path("book.ods"), Path("whole.html"));
  // The filter's own fragment is stored directly, read-only, without the recipe.
  const OfficeRef document = m_office->LoadFrameless(FileUrlFromPath(Path("book.ods")),
                                                     {{QStringLiteral("ReadOnly"), true}});
  m_office->StoreToUrl(document, FileUrlFromPath(Path("fragment.html")),
                       {{QStringLiteral("FilterName"), kHtmlFilter},
                        {QStringLiteral("FilterOptions"), QStringLiteral("SkipHeaderFooter")}});
  m_office->Export().Close(document);

  PageChanges changes;
  changes.bodyOnly = true;
  // Cutting the body out of the whole page gives exactly the filter's fragment. The texts "a & b"
  // and "Grüße" check that escaping and encoding agree. The std::string form prints a readable
  // difference.
  EXPECT_EQ(PageRewriter::Rewrite(ReadAll(Path("whole.html")), changes).html.toStdString(),
            ReadAll(Path("fragment.html")).toStdString());
}

}  // namespace
}  // namespace tessaly
