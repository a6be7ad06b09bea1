// Choosing sheets, naming split pages and mirroring trees, and the office calls that
// leave sheets out of a page, against the recording office.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include "conversion/ExportRecipe.h"
#include "conversion/OutputNaming.h"
#include "conversion/OutputTree.h"
#include "conversion/SheetSelection.h"
#include "tests/support/RecordingOffice.h"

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

TEST(OutputTreeTest, MirrorsSubfoldersAndKeepsOthersInTheOutputFolder) {
  const QList<std::pair<QString, QString>> cases = {
      {"a.ods", "/out/a.html"},
      {"sub/deeper/a.b.ods", "/out/sub/deeper/a.b.html"},
      {"./sub//a.ods", "/out/sub/a.html"},
      {"../up/a.ods", "/out/a.html"},
      {"/abs/a.ods", "/out/a.html"},
  };
  for (const auto& [relative, output] : cases) {
    EXPECT_EQ(MirroredOutputPath(QStringLiteral("/out"), relative), output) << qPrintable(relative);
  }
  EXPECT_EQ(PathBelow(QStringLiteral("/in/"), QStringLiteral("/in/sub/a.ods")),
            QStringLiteral("sub/a.ods"));
  EXPECT_EQ(PathBelow(QStringLiteral("/in"), QStringLiteral("/input/a.ods")), QString());
}

class PageExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    m_office.sheets = kBook;
    QFile source(m_dir.filePath(QStringLiteral("book.ods")));
    ASSERT_TRUE(source.open(QIODevice::WriteOnly) && source.write("a spreadsheet") > 0);
  }

  // The calls after the load, up to the close, with private folder names made alike.
  QStringList CallsOnTheDocument(const PageOptions& options) {
    m_error.clear();
    try {
      OutputPlan plan(m_rules);
      m_pages = ExportRecipe(options, &plan)
                    .Convert(m_office, m_dir.filePath(QStringLiteral("book.ods")), m_output);
    } catch (const OfficeError& error) {
      m_error = error.Description();
    }
    QStringList calls = m_office.calls.mid(1);
    calls.replaceInStrings(FileUrlFromPath(m_dir.path()), QStringLiteral("DIR"));
    calls.replaceInStrings(
        QRegularExpression(QStringLiteral("/\\.tessaly-[0-9a-f]{16}-\\d+-[0-9a-f]{16}/")),
        QStringLiteral("/"));
    calls.replaceInStrings(
        QStringLiteral(", [FilterName=\"HTML (StarCalc)\":QString, Overwrite=\"true\":bool, "
                       "NoFileSync=\"true\":bool"),
        QStringLiteral(", [..."));
    return calls;
  }

  QTemporaryDir m_dir;
  QString m_output = m_dir.filePath(QStringLiteral("book.html"));
  RecordingOffice m_office;
  OutputPlan::Rules m_rules;
  ExportedPages m_pages;
  QString m_error;
};

TEST_F(PageExportTest, OtherShownSheetsAreHiddenBeforeTheStore) {
  PageOptions options;
  options.sheets = {"Q1/Q2", "summary"};
  options.skipImages = true;
  EXPECT_EQ(CallsOnTheDocument(options),
            (QStringList{"ListSheets(Document#1)",
                         "ShowSheets(Document#1, [], [\"Data\":QString, \"2\":QString])",
                         "StoreToUrl(Document#1, \"DIR/book.html\":QString, [..., "
                         "DocumentBaseURL=\"DIR/book.html\":QString, "
                         "FilterOptions=\"SkipImages\":QString])",
                         "Close(Document#1, true:bool)"}))
      << qPrintable(m_error);
  EXPECT_EQ(m_pages.pages, QStringList{m_output});
  // All shown sheets picked: nothing to hide.
  m_office.calls.clear();
  options.sheets = {"1", "Data", "3", "4"};
  EXPECT_FALSE(CallsOnTheDocument(options).join(u' ').contains(QStringLiteral("ShowSheets")));
}

TEST_F(PageExportTest, SplitStoresEachSheetFromOneLoad) {
  PageOptions options;
  options.splitSheets = true;
  options.sheets = {"Data", "1"};
  // Each page written gets its record.
  m_rules.keepRecords = true;
  m_rules.pageOptions = options.Key();
  EXPECT_EQ(CallsOnTheDocument(options),
            (QStringList{
                "ListSheets(Document#1)",
                "ShowSheets(Document#1, [], [\"Data\":QString, \"2\":QString, \"Q1/Q2\":QString])",
                "StoreToUrl(Document#1, \"DIR/book-Summary.html\":QString, [..., "
                "DocumentBaseURL=\"DIR/book-Summary.html\":QString])",
                "ShowSheets(Document#1, [\"Data\":QString], [\"Summary\":QString])",
                "StoreToUrl(Document#1, \"DIR/book-Data.html\":QString, [..., "
                "DocumentBaseURL=\"DIR/book-Data.html\":QString])",
                "Close(Document#1, true:bool)"}))
      << qPrintable(m_error);
  EXPECT_EQ(m_pages.pages,
            (QStringList{m_dir.filePath("book-Summary.html"), m_dir.filePath("book-Data.html")}));
  EXPECT_TRUE(QFile::exists(m_dir.filePath("book-Data.html")));

  // Every page recorded as made from the source as it is now, with these options: nothing
  // stored, nothing hidden.
  m_office.calls.clear();
  m_rules.skipExisting = true;
  EXPECT_EQ(CallsOnTheDocument(options).mid(0, 2),
            (QStringList{"ListSheets(Document#2)", "Close(Document#2, true:bool)"}));
  EXPECT_TRUE(m_pages.upToDate);
}

TEST_F(PageExportTest, PrintRangesAreKeptBeforeTheStoreAndOnceForAllSplitPages) {
  PageOptions options;
  options.printRanges = true;
  EXPECT_EQ(CallsOnTheDocument(options),
            (QStringList{"KeepPrintRanges(Document#1)",
                         "StoreToUrl(Document#1, \"DIR/book.html\":QString, [..., "
                         "DocumentBaseURL=\"DIR/book.html\":QString])",
                         "Close(Document#1, true:bool)"}))
      << qPrintable(m_error);
  m_office.calls.clear();
  options.splitSheets = true;
  options.sheets = {"2", "Data"};
  const QStringList calls = CallsOnTheDocument(options);
  EXPECT_EQ(calls.filter(QStringLiteral("KeepPrintRanges")).size(), 1) << qPrintable(m_error);
  EXPECT_LT(calls.indexOf(QStringLiteral("KeepPrintRanges(Document#2)")),
            calls.indexOf(calls.filter(QStringLiteral("StoreToUrl(")).value(0)));
}

TEST_F(PageExportTest, TheFilterTakesOneOptionAndTheRestIsDoneOnThePage) {
  const QList<std::tuple<bool, bool, QString>> cases = {
      {false, false, ""},
      {true, false, ", FilterOptions=\"SkipImages\":QString"},
      {false, true, ", FilterOptions=\"SkipHeaderFooter\":QString"},
      // Without pictures the office writes the whole page, and its body is cut out here.
      {true, true, ", FilterOptions=\"SkipImages\":QString"},
  };
  for (const auto& [skipImages, fragment, filterOptions] : cases) {
    PageOptions options;
    options.skipImages = skipImages;
    options.fragment = fragment;
    m_office.calls.clear();
    const QString store = CallsOnTheDocument(options).value(0);
    EXPECT_TRUE(store.startsWith(QStringLiteral("StoreToUrl(")) &&
                store.endsWith(QStringLiteral("\"DIR/book.html\":QString, [..., "
                                              "DocumentBaseURL=\"DIR/book.html\":QString%1])")
                                   .arg(filterOptions)))
        << qPrintable(store) << qPrintable(m_error);
    EXPECT_EQ(m_error, QString());
  }
}

TEST_F(PageExportTest, WhenAPageFailsNoPageOfTheFileIsPutInPlace) {
  struct SecondStoreFails : RecordingOffice {
    void StoreToUrl(const OfficeRef& document, const QString& url,
                    const std::vector<PropertyValue>& properties) override {
      if (++stores == 2) throw OfficeError(QStringLiteral("the disk is full"));
      RecordingOffice::StoreToUrl(document, url, properties);
    }
    int stores = 0;
  } office;
  office.sheets = kBook;
  PageOptions options;
  options.splitSheets = true;
  OutputPlan plan;
  EXPECT_THROW(ExportRecipe(options, &plan)
                   .Convert(office, m_dir.filePath(QStringLiteral("book.ods")), m_output),
               OfficeError);
  EXPECT_EQ(office.stores, 2);
  EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{"book.ods"});
}

TEST_F(PageExportTest, AnUnknownSheetFailsBeforeAnyStoreAndTheDocumentIsClosed) {
  PageOptions options;
  options.sheets = {"Nope"};
  EXPECT_EQ(CallsOnTheDocument(options),
            (QStringList{"ListSheets(Document#1)", "Close(Document#1, true:bool)"}));
  EXPECT_TRUE(m_error.startsWith(QStringLiteral("the document has no sheet \"Nope\"")))
      << qPrintable(m_error);
  EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{"book.ods"});
}

}  // namespace
}  // namespace tessaly
