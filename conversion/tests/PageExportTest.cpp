// The office calls that leave sheets out of a page, split a book into pages and keep print
// ranges, against the recording office.
#include <gtest/gtest.h>

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "conversion/output/OutputNaming.h"
#include "conversion/page/ExportRecipe.h"
#include "tests/support/RecordingOffice.h"

namespace tessaly {
namespace {

// The book the recording office lists, as name and shown flag. "Secret" is hidden, and the names
// "2" and "Q1/Q2" look like a number and a path.
const std::vector<SheetInfo> kBook = {
    {"Summary", true}, {"Secret", false}, {"Data", true}, {"2", true}, {"Q1/Q2", true}};

// Each test gets its own folder holding a non-empty "book.ods", so the source is a real file.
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
    // Cleared so an error from an earlier call does not show in a later assertion.
    m_error.clear();
    try {
      // A plan is made from m_rules on every call, so rules changed between calls take effect.
      OutputPlan plan(m_rules);
      m_pages = ExportRecipe(options, &plan)
                    .Convert(m_office, m_dir.filePath(QStringLiteral("book.ods")), m_output);
    } catch (const OfficeError& error) {
      // The error is caught so the calls made up to it, the close among them, can still be
      // compared. Its text only labels failed assertions.
      m_error = error.Description();
    }
    // The first recorded call, the load, is dropped. The list keeps growing across calls unless a
    // test clears it, and document numbers keep counting either way.
    QStringList calls = m_office.calls.mid(1);
    calls.replaceInStrings(FileUrlFromPath(m_dir.path()), QStringLiteral("DIR"));
    calls.replaceInStrings(
        QRegularExpression(QStringLiteral("/\\.tessaly-[0-9a-f]{16}-\\d+-[0-9a-f]{16}/")),
        QStringLiteral("/"));
    // The filter properties every store carries shrink to "...", so the expectations show only
    // what differs.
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
  // What the last Convert reported: the pages and whether they were already up to date.
  ExportedPages m_pages;
  QString m_error;
};

TEST_F(PageExportTest, OtherShownSheetsAreHiddenBeforeTheStore) {
  PageOptions options;
  options.sheets = {"Q1/Q2", "summary"};
  options.skipImages = true;
  // "summary" matches "Summary" regardless of case. Of the other shown sheets, Data and "2" are
  // hidden. Secret is already hidden and is not touched.
  EXPECT_EQ(CallsOnTheDocument(options),
            (QStringList{"ListSheets(Document#1)",
                         "ShowSheets(Document#1, [], [\"Data\":QString, \"2\":QString])",
                         "StoreToUrl(Document#1, \"DIR/book.html\":QString, [..., "
                         "DocumentBaseURL=\"DIR/book.html\":QString, "
                         "FilterOptions=\"SkipImages\":QString])",
                         "Close(Document#1, true:bool)"}))
      << qPrintable(m_error);
  // Not split, so the one page is the output path itself.
  EXPECT_EQ(m_pages.pages, QStringList{m_output});
  // All shown sheets picked: nothing to hide.
  m_office.calls.clear();
  // With nothing hidden as the expectation, the numbers count only shown sheets: 1 is Summary, 3
  // is the sheet "2" and 4 is Q1/Q2.
  options.sheets = {"1", "Data", "3", "4"};
  EXPECT_FALSE(CallsOnTheDocument(options).join(u' ').contains(QStringLiteral("ShowSheets")));
}

TEST_F(PageExportTest, SplitStoresEachSheetFromOneLoad) {
  PageOptions options;
  options.splitSheets = true;
  options.sheets = {"Data", "1"};
  // Each page written gets its record.
  m_rules.keepRecords = true;
  // The records carry the options' key, so pages made with other options do not count as up to
  // date.
  m_rules.pageOptions = options.Key();
  // Pages come in book order, not option order, from the one load, Document#1. The second
  // ShowSheets changes only what differs from the first page: it shows Data and hides Summary.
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
  // The page exists in place after the call, not only in the list.
  EXPECT_TRUE(QFile::exists(m_dir.filePath("book-Data.html")));

  // Every page recorded as made from the source as it is now, with these options: nothing
  // stored, nothing hidden.
  m_office.calls.clear();
  m_rules.skipExisting = true;
  // The recording office numbers each load, hence Document#2. With records matching the source and
  // the options, the book is listed and closed without any store.
  EXPECT_EQ(CallsOnTheDocument(options).mid(0, 2),
            (QStringList{"ListSheets(Document#2)", "Close(Document#2, true:bool)"}));
  EXPECT_TRUE(m_pages.upToDate);
}

TEST_F(PageExportTest, PrintRangesAreKeptBeforeTheStoreAndOnceForAllSplitPages) {
  PageOptions options;
  options.printRanges = true;
  // Without picked or split sheets there is no ListSheets. The print ranges are kept right before
  // the store.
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
  // Once for the whole book, however many pages the split makes.
  EXPECT_EQ(calls.filter(QStringLiteral("KeepPrintRanges")).size(), 1) << qPrintable(m_error);
  // …and before the first page is stored.
  EXPECT_LT(calls.indexOf(QStringLiteral("KeepPrintRanges(Document#2)")),
            calls.indexOf(calls.filter(QStringLiteral("StoreToUrl(")).value(0)));
}

TEST_F(PageExportTest, TheFilterTakesOneOptionAndTheRestIsDoneOnThePage) {
  // Each case holds skipImages, fragment and the FilterOptions text expected at the end of the
  // store.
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
    // No sheets are picked and there are no print ranges, so the first call after the load is the
    // store.
    const QString store = CallsOnTheDocument(options).value(0);
    EXPECT_TRUE(store.startsWith(QStringLiteral("StoreToUrl(")) &&
                store.endsWith(QStringLiteral("\"DIR/book.html\":QString, [..., "
                                              "DocumentBaseURL=\"DIR/book.html\":QString%1])")
                                   .arg(filterOptions)))
        << qPrintable(store) << qPrintable(m_error);
    // Every combination converts without an error.
    EXPECT_EQ(m_error, QString());
  }
}

TEST_F(PageExportTest, WhenAPageFailsNoPageOfTheFileIsPutInPlace) {
  // An office whose second store fails, as a full disk would.
  struct SecondStoreFails : RecordingOffice {
    void StoreToUrl(const OfficeRef& document, const QString& url,
                    const std::vector<PropertyValue>& properties) override {
      // The first page is stored. The second store throws before reaching the recorder.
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
  // The split stops at the failing store: none of the four shown sheets' later pages is tried.
  EXPECT_EQ(office.stores, 2);
  // The page already stored is not put in place. With Hidden listed, no staging folder is left
  // either, so only the source remains.
  EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{"book.ods"});
}

TEST_F(PageExportTest, AnUnknownSheetFailsBeforeAnyStoreAndTheDocumentIsClosed) {
  PageOptions options;
  options.sheets = {"Nope"};
  EXPECT_EQ(CallsOnTheDocument(options),
            (QStringList{"ListSheets(Document#1)", "Close(Document#1, true:bool)"}));
  // Only the start of the message is fixed; more may follow it.
  EXPECT_TRUE(m_error.startsWith(QStringLiteral("the document has no sheet \"Nope\"")))
      << qPrintable(m_error);
  EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{"book.ods"});
}

}  // namespace
}  // namespace tessaly
