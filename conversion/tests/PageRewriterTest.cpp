// The rewriting of the office's pages: which attributes change, and that nothing else does.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

#include "conversion/page/PageRewriter.h"
#include "office/OfficeTypes.h"

namespace tessaly {
namespace {

// The shape of the office's pages, with a list of sheets that links within the page.
const QByteArray kPage =
    "<!DOCTYPE html>\n\n<html>\n<head>\n\t<meta http-equiv=\"content-type\" "
    "content=\"text/html; charset=utf-8\"/>\n\t<title></title>\n</head>\n\n<body>\n<hr>\n"
    "\t<p><center>\n\t\t<h1>Overview</h1>\n\t\t<A HREF=\"#table0\">Data</A><br>\n\t</center></p>\n"
    "<A NAME=\"table0\"><h1>Sheet 1: <em>Data</em></h1></A>\n<table cellspacing=\"0\" "
    "border=\"0\">\n\t<colgroup width=\"85\"></colgroup>\n\t<tr>\n\t\t<td height=\"17\" "
    "align=\"left\">%CELL%</td>\n\t</tr>\n</table>\n<!-- ***** -->\n</body>\n\n</html>\n";

// Works on a copy; the shared kPage stays as it is.
QByteArray PageWith(const QByteArray& cell) {
  QByteArray page = kPage;
  return page.replace("%CELL%", cell);
}

RewrittenPage DropLinks(const QByteArray& html) {
  PageChanges changes;
  changes.dropScriptLinks = true;
  return PageRewriter::Rewrite(html, changes);
}

TEST(PageRewriterTest, APageWithNothingToChangeStaysByteForByte) {
  // A web link with an escaped "&" and a picture the rewrite cannot find.
  const QByteArray page =
      PageWith("<a href=\"https://example.org/?a=1&amp;b=2\">x</a> <img src=\"elsewhere.png\">");
  PageChanges all;
  all.inlinePictures = all.dropScriptLinks = true;
  // The picture lookup finds nothing for any reference, so nothing is inlined.
  const RewrittenPage rewritten =
      PageRewriter::Rewrite(page, all, [](const QString&) { return std::optional<PagePicture>(); });
  EXPECT_FALSE(rewritten.changed);
  EXPECT_EQ(rewritten.html, page);
  // A rewrite asked for no changes also returns the bytes unchanged.
  EXPECT_EQ(PageRewriter::Rewrite(page, PageChanges{}).html, page);
}

struct LinkCase {
  const char* name;
  const char* link;   // as written in the page
  const char* after;  // as it reads afterwards; nullptr: unchanged
};

// Dropped are script and HTML-like data targets in any case, with spaces, control characters or
// entities inside the scheme, and with any quoting, plus iframe src and form action. Kept are data
// pictures and text, the word "javascript" in a web path or file name, and img src.
const LinkCase kLinks[] = {
    {"JavaScript", "<a href=\"javascript:alert(1)\">", "<a>"},
    {"JavaScriptAnyCase", "<a HREF=\"JaVaScRiPt:alert(1)\">", "<a>"},
    {"JavaScriptSpacesAndBreaks", "<a href=\" \tjava\nscr&#9;ipt:alert(1)\">", "<a>"},
    {"JavaScriptByEntities", "<a href=\"&#106;avascript&#58;alert(1)\">", "<a>"},
    {"JavaScriptUnquoted", "<a href=javascript:alert(1)>", "<a>"},
    {"JavaScriptSingleQuoted", "<a href='javascript:alert(1)'>", "<a>"},
    {"VbScript", "<a href=\"vbscript:MsgBox(1)\">", "<a>"},
    {"DataHtml", "<a href=\"data:text/html,&lt;script&gt;alert(1)&lt;/script&gt;\">", "<a>"},
    {"DataHtmlBase64", "<a href=\"data:TEXT/HTML;base64,PHNjcmlwdD4=\">", "<a>"},
    {"DataSvg", "<a href=\"data:image/svg+xml,&lt;svg onload=alert(1)&gt;\">", "<a>"},
    {"DataXhtml", "<a href=\"data: application/xhtml+xml,x\">", "<a>"},
    {"AreaOfAMap", "<area href=\"javascript:alert(1)\">", "<area>"},
    {"FrameSource", "<iframe src=\"javascript:alert(1)\"></iframe><a>", "<iframe></iframe><a>"},
    {"FormAction", "<form action=\"javascript:alert(1)\"></form><a>", "<form></form><a>"},
    {"DataPng", "<a href=\"data:image/png;base64,iVBORw0KGgo=\">", nullptr},
    {"DataText", "<a href=\"data:,hello\">", nullptr},
    {"Web", "<a href=\"https://example.org/javascript:x\">", nullptr},
    {"Mail", "<a href=\"mailto:someone@example.org\">", nullptr},
    {"WithinThePage", "<a href=\"#table0\">", nullptr},
    {"Relative", "<a href=\"javascript.html\">", nullptr},
    {"PictureSourceIsNoLink", "<img src=\"javascript:alert(1)\"><a>", nullptr},
};

class ScriptLinkTest : public ::testing::TestWithParam<LinkCase> {};

TEST_P(ScriptLinkTest, OnlyTheTargetOfAScriptLinkGoes) {
  const LinkCase& c = GetParam();
  // Wrapped in other bytes, so a change outside the attribute would show.
  const QByteArray page = PageWith("<b>" + QByteArray(c.link) + "text</a></b>");
  const RewrittenPage rewritten = DropLinks(page);
  EXPECT_EQ(rewritten.changed, c.after != nullptr);
  // The attribute goes with the spaces before it; every other byte stays.
  EXPECT_EQ(
      rewritten.html.toStdString(),
      (c.after ? PageWith("<b>" + QByteArray(c.after) + "text</a></b>") : page).toStdString());
}

// Each case is named after its own name field.
INSTANTIATE_TEST_SUITE_P(Cases, ScriptLinkTest, ::testing::ValuesIn(kLinks),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PageRewriterTest, TheOtherAttributesOfALinkStay) {
  // A newline before the attribute and spaces around "=".
  const QByteArray page =
      PageWith("<a target=\"_blank\"\n href = \"javascript:alert(1)\" class=x>text</a>");
  // The attribute goes with the newline before it. The space before "class" and the unquoted value
  // stay.
  EXPECT_EQ(DropLinks(page).html, PageWith("<a target=\"_blank\" class=x>text</a>"));
}

// The look may answer yes too often but never too rarely: every case the rewrite changes must be
// found.
TEST(PageRewriterTest, ACheapLookFindsEveryPageThatMayHoldAScriptLink) {
  EXPECT_FALSE(PageRewriter::MayHoldScriptLinks(kPage));
  EXPECT_FALSE(PageRewriter::MayHoldScriptLinks(PageWith("<a href = '#x'>a</a>")));
  for (const LinkCase& c : kLinks) {
    if (c.after) {
      EXPECT_TRUE(PageRewriter::MayHoldScriptLinks(PageWith(c.link))) << c.name;
    }
  }
  // The attribute name in any case counts, even without a value.
  EXPECT_TRUE(PageRewriter::MayHoldScriptLinks(PageWith("<a hReF>")));
  // Links to the web, mail and places in the page need no parsing; any other value does.
  EXPECT_FALSE(PageRewriter::MayHoldScriptLinks(
      PageWith("<a href=\"HTTPS://example.org/\">w</a><a href='mailto:a@b'>m</a>"
               "<a href=http://x/>h</a>")));
  // An entity, a tab or a leading space before "https" makes the value need parsing, as any other
  // target does.
  for (const char* other : {"<a href=\"other.html\">", "<a href=\"&#104;ttps://x/\">",
                            "<a href=\"ht\ttps://x/\">", "<a href=\" https://x/\">"})
    EXPECT_TRUE(PageRewriter::MayHoldScriptLinks(PageWith(other))) << other;
  // An object's data attribute counts, even outside a page.
  EXPECT_TRUE(PageRewriter::MayHoldScriptLinks("<object data=\"x\">"));
  // Non-ASCII text and upper-case web and in-page targets do not trip the look.
  EXPECT_FALSE(PageRewriter::MayHoldScriptLinks(
      PageWith("Grüße ÄÖÜ <A HREF=\"HTTP://X/\">Ω</A> <A HREF=\"#TABLE1\">")));
}

TEST(PageRewriterTest, ACheapLookFindsEveryPageWithSpans) {
  EXPECT_FALSE(PageRewriter::MayHoldSpans(kPage));
  EXPECT_TRUE(PageRewriter::MayHoldSpans(PageWith("<td colspan=3>x</td>")));
  // Span attributes count in any case and with any quoting.
  EXPECT_TRUE(PageRewriter::MayHoldSpans(PageWith("<TD ROWSPAN=\"2\">x</TD>")));
}

TEST(PageRewriterTest, PicturesBecomeDataUrisAndOthersStay) {
  // The same picture twice, an unquoted reference with "%20", and a single-quoted one the lookup
  // will not find.
  const QByteArray page = PageWith(
      "<img src=\"a_html_1.png\" width=10><img src=a%20b.png><img src='gone.png'>"
      "<img src=\"a_html_1.png\" alt=\"again\">");
  PageChanges changes;
  changes.inlinePictures = true;
  QStringList asked;
  // The lookup gets each reference as written, undecoded. Its bytes are the reference's own, so
  // the expected base64 is easy to build.
  const RewrittenPage rewritten =
      PageRewriter::Rewrite(page, changes, [&asked](const QString& reference) {
        asked << reference;
        if (reference == QLatin1String("gone.png")) return std::optional<PagePicture>();
        return std::optional<PagePicture>(PagePicture{
            reference.toUtf8(),
            reference.endsWith(QLatin1String("png")) ? QStringLiteral("image/png") : QString()});
      });
  const QByteArray a = "\"data:image/png;base64," + QByteArray("a_html_1.png").toBase64() + '"';
  const QByteArray b = "\"data:image/png;base64," + QByteArray("a%20b.png").toBase64() + '"';
  // Replaced values are always double-quoted, even where the original was unquoted. The picture
  // not found keeps its single quotes.
  EXPECT_EQ(rewritten.html, PageWith("<img src=" + a + " width=10><img src=" + b +
                                     "><img src='gone.png'><img src=" + a + " alt=\"again\">"));
  // One lookup per picture, in page order, so the repeated reference is asked for again.
  EXPECT_EQ(asked, QStringList({"a_html_1.png", "a%20b.png", "gone.png", "a_html_1.png"}));
  // Each inlined reference is listed once, and the one not found is not listed.
  EXPECT_EQ(rewritten.inlined, QStringList({"a_html_1.png", "a%20b.png"}));
}

TEST(PageRewriterTest, TheBodyAloneIsWhatTheFilterWritesWithoutHeaderAndFooter) {
  // What the filter writes for kPage when told to leave out the header and footer.
  const QByteArray body = kPage.mid(kPage.indexOf("<body>\n") + 7);
  // …up to "</body>", then a newline.
  const QByteArray fragment = body.left(body.indexOf("</body>")) + '\n';
  PageChanges changes;
  changes.bodyOnly = true;
  const RewrittenPage rewritten = PageRewriter::Rewrite(kPage, changes);
  EXPECT_TRUE(rewritten.changed);
  EXPECT_EQ(rewritten.html, fragment);

  changes.dropScriptLinks = true;
  QByteArray scripted = kPage;
  scripted.replace("<A HREF=\"#table0\">", "<A HREF=\"javascript:x\">");
  QByteArray expected = fragment;
  expected.replace("<A HREF=\"#table0\">", "<A>");
  // Both changes apply together: the script link inside the kept body loses its target.
  EXPECT_EQ(PageRewriter::Rewrite(scripted, changes).html, expected);

  // A page with no body cannot be cut and fails with an OfficeError.
  EXPECT_THROW(PageRewriter::Rewrite("<table><tr><td>1</td></tr></table>\n", changes), OfficeError);
}

class PageFileTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

  // Creates the folders above the file and returns its full path.
  QString Write(const QString& relative, const QByteArray& content) {
    const QString path = m_dir.filePath(relative);
    EXPECT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    return path;
  }

  static QByteArray Read(const QString& path) {
    QFile file(path);
    // A file that cannot be opened reads as empty.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  QTemporaryDir m_dir;
};

TEST_F(PageFileTest, OnlyPicturesWrittenBesideThePageGoIntoIt) {
  const QByteArray png = QByteArray::fromBase64(
      "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJg"
      "gg"
      "==");
  // Pictures beside the page and in a subfolder below it, one above it, a link inside the page
  // folder that points to the one above, and the one above again by absolute file URL.
  Write(QStringLiteral("page/p_html_1.png"), png);
  Write(QStringLiteral("page/sub/deeper.png"), png);
  Write(QStringLiteral("outside.png"), png);
  ASSERT_TRUE(QFile::link(m_dir.filePath(QStringLiteral("outside.png")),
                          m_dir.filePath(QStringLiteral("page/link.png"))));
  const QString page = Write(
      QStringLiteral("page/p.html"),
      PageWith("<img src=\"p_html_1.png\"><img src=\"sub/deeper.png\"><img src=\"../outside.png\">"
               "<img src=\"link.png\"><img src=\"" +
               QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("outside.png"))).toEncoded() +
               "\">"));
  PageChanges changes;
  changes.inlinePictures = true;
  PageRewriter::RewriteFile(page, changes);

  const QByteArray html = Read(page);
  // Only the picture beside the page is inlined.
  EXPECT_TRUE(html.contains("<img src=\"data:image/png;base64," + png.toBase64() + "\">"));
  // Exactly one data URI in the whole page.
  EXPECT_EQ(html.count("data:"), 1) << html.toStdString();
  // The inlined picture's file is removed.
  EXPECT_FALSE(QFile::exists(m_dir.filePath(QStringLiteral("page/p_html_1.png"))));
  // The other files all stay, the link among them.
  for (const char* kept : {"page/sub/deeper.png", "outside.png", "page/link.png"})
    EXPECT_TRUE(QFileInfo::exists(m_dir.filePath(QLatin1String(kept)))) << kept;
}

TEST_F(PageFileTest, TheLookAtAStoredPageFindsWhatStraddlesItsPieces) {
  // The look reads pieces of 1 MiB: each word lies across the end of the first one.
  const qsizetype piece = 1 << 20;
  for (const QByteArray& word :
       {QByteArray("<td colspan=2>"), QByteArray("<a href=\"javascript:x\">"),
        QByteArray("<a href=\"https://example.org/\">")}) {
    // The word starts half its length before the end of the first 1 MiB piece, so it lies across
    // both pieces; another MiB of spaces follows.
    QByteArray page = QByteArray(piece - word.size() / 2, ' ') + word + QByteArray(piece, ' ');
    const PageRewriter::Look look = PageRewriter::LookAt(Write(QStringLiteral("big.html"), page));
    EXPECT_EQ(look.spans, word.contains("colspan")) << word.constData();
    // A web link is not taken for a script link.
    EXPECT_EQ(look.scriptLinks, word.contains("javascript")) << word.constData();
  }
}

TEST_F(PageFileTest, APageWithoutScriptLinksIsNotWrittenAgain) {
  const QString page = Write(QStringLiteral("p.html"), kPage);
  // A page written again would have a new time.
  const QDateTime old = QDateTime::currentDateTime().addDays(-1);
  {
    QFile file(page);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // The page's time is set a day back, so a rewrite would show in it.
    ASSERT_TRUE(file.setFileTime(old, QFileDevice::FileModificationTime));
  }
  PageChanges changes;
  changes.dropScriptLinks = true;
  PageRewriter::RewriteFile(page, changes);
  EXPECT_EQ(Read(page), kPage);
  // The unchanged time shows the page was not written again.
  EXPECT_EQ(QFileInfo(page).lastModified(), old);

  const QString scripted =
      Write(QStringLiteral("s.html"), PageWith("<a href=\"vbscript:x\">t</a>"));
  PageRewriter::RewriteFile(scripted, changes);
  EXPECT_EQ(Read(scripted), PageWith("<a>t</a>"));
  // Only the two pages remain: rewriting leaves no hidden or temporary file behind.
  EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden),
            QStringList({"p.html", "s.html"}));
}

}  // namespace
}  // namespace tessaly
