// Choosing sheets and naming split pages.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QSet>

#include "conversion/page/SheetSelection.h"

namespace tessaly {
namespace {

const std::vector<SheetInfo> kBook = {
    {"Summary", true}, {"Secret", false}, {"Data", true}, {"2", true}, {"Q1/Q2", true}};

QString ChooseError(const QStringList& wanted) {
  try {
    SheetSelection::Choose(kBook, wanted);
    return {};
  } catch (const OfficeError& error) {
    return error.Description();
  }
}

TEST(SheetSelectionTest, ChoosesByNameThenByShownNumberInDocumentOrder) {
  const QList<std::pair<QStringList, QStringList>> cases = {
      {{}, {"Summary", "Data", "2", "Q1/Q2"}},
      {{"Data", "Summary"}, {"Summary", "Data"}},  // the document's order, not the arguments'
      {{"data", "DATA"}, {"Data"}},                // case ignored when no exact name, once
      {{"2"}, {"2"}},                              // a sheet named "2" wins over the number
      {{"3", "4"}, {"2", "Q1/Q2"}},                // numbers count shown sheets only
      {{"1", "Summary"}, {"Summary"}},
  };
  for (const auto& [wanted, chosen] : cases) {
    EXPECT_EQ(SheetSelection::Choose(kBook, wanted), chosen) << qPrintable(wanted.join(u','));
  }
}

TEST(SheetSelectionTest, AnUnknownOrHiddenSheetIsToldWithTheSheetsThereAre) {
  const QString sheets = QStringLiteral(
      "its sheets are 1 \"Summary\", 2 \"Data\", 3 \"2\", 4 \"Q1/Q2\" (hidden, never exported: "
      "\"Secret\").");
  EXPECT_EQ(ChooseError({"Nope"}), "the document has no sheet \"Nope\"; " + sheets);
  EXPECT_EQ(ChooseError({"5"}), "the document has no sheet \"5\"; " + sheets);
  EXPECT_EQ(ChooseError({"0"}), "the document has no sheet \"0\"; " + sheets);
  EXPECT_EQ(ChooseError({"Data", "secret"}),
            "the sheet \"Secret\" is hidden, and hidden sheets are never exported; " + sheets);
}

TEST(SheetSelectionTest, SplitPagesHaveSafeUniqueNames) {
  EXPECT_EQ(
      SheetSelection::PagePaths(QStringLiteral("/out/book.html"),
                                {"Q1/Q2", "Q1:Q2", "q1_q2", ".hidden", "a*b?\"c\"<>|\\", "\t", ""}),
      (QStringList{"/out/book-Q1_Q2.html", "/out/book-Q1_Q2-2.html", "/out/book-q1_q2-3.html",
                   "/out/book-_hidden.html", "/out/book-a_b__c_____.html", "/out/book-_.html",
                   "/out/book-_-2.html"}));
  EXPECT_EQ(SheetSelection::SafeFileNamePart(QString(300, u'x')).size(), 100);
  EXPECT_EQ(SheetSelection::SafeFileNamePart(QStringLiteral("Grüße 2024")),
            QStringLiteral("Grüße 2024"));
}

TEST(SheetSelectionTest, SplitPageNamesFitTheFileSystemsLimitInBytes) {
  const QString cjk = QString(100, QChar(0x5831));                            // three bytes each
  const QString emoji = QString::fromUtf8("\xF0\x9F\x93\x8A").repeated(100);  // four bytes
  const QString longBase = QString(220, u'b');
  const struct {
    QString output;
    QStringList sheets;
  } cases[] = {
      {"/out/book.html", {cjk}},
      {"/out/book.html", {emoji}},
      {"/out/" + longBase + ".html", {cjk, cjk, QStringLiteral("x")}},
      {"/out/" + QString(80, QChar(0x00e9)) + ".html", {QString(200, QChar(0x00e9))}},
  };
  for (const auto& c : cases) {
    const QStringList pages = SheetSelection::PagePaths(c.output, c.sheets);
    ASSERT_EQ(pages.size(), c.sheets.size());
    QSet<QString> names;
    for (const QString& page : pages) {
      const QString name = QFileInfo(page).fileName();
      // Room is left for the office's picture names, STEM_html_CHECKSUM.png.
      EXPECT_LE(name.toUtf8().size() - 5 + 27, 255) << qPrintable(name);
      EXPECT_TRUE(name.endsWith(QLatin1String(".html")));
      // Cut between characters, never inside one.
      EXPECT_EQ(QString::fromUtf8(name.toUtf8()), name);
      EXPECT_FALSE(name.contains(QChar::ReplacementCharacter));
      names.insert(name);
    }
    EXPECT_EQ(names.size(), pages.size());
  }
  // Short names stay whole; ASCII ones are cut at 100 characters as before.
  EXPECT_EQ(SheetSelection::PagePaths("/out/book.html", {cjk.left(20)}),
            QStringList{"/out/book-" + cjk.left(20) + ".html"});
  // No room left for a sheet's name: the file fails before any page is written.
  EXPECT_THROW(SheetSelection::PagePaths("/out/" + QString(227, u'b') + ".html", {"Data"}),
               OfficeError);
}

}  // namespace
}  // namespace tessaly
