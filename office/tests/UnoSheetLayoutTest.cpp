// What the export shows of a loaded spreadsheet, changed on the real office's loaded copy:
// hidden sheets, print ranges and merges over hidden columns and rows.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include "office/UnoExceptions.h"
#include "office/UnoOffice.h"
#include "office/UnoSheetLayout.h"
#include "tests/support/FlatSpreadsheet.h"
#include "tests/support/HtmlCells.h"
#include "tests/support/HtmlTables.h"
#include "tests/support/OfficeProcesses.h"

namespace tessaly {
namespace {

// Builds a string cell; `attributes` goes before the value type, and an empty one only leaves a
// double space. Cell("a2") becomes a cell of type string whose paragraph is a2.
QByteArray Cell(const QByteArray& text, const QByteArray& attributes = {}) {
  return "<table:table-cell " + attributes + " office:value-type=\"string\"><text:p>" + text +
         "</text:p></table:table-cell>";
}

// Builds a float cell whose stored value and shown text are the same decimal number, e.g.
// Number(4) gives office:value="4" and the paragraph 4.
QByteArray Number(int value, const QByteArray& attributes = {}) {
  const QByteArray number = QByteArray::number(value);
  return "<table:table-cell " + attributes + " office:value-type=\"float\" office:value=\"" +
         number + "\"><text:p>" + number + "</text:p></table:table-cell>";
}

// Each row ends in a newline, so the flat file holds one row per line.
QByteArray Row(const QByteArray& cells, const QByteArray& attributes = {}) {
  return "<table:table-row " + attributes + ">" + cells + "</table:table-row>\n";
}

// Rows r0..r(rows-1) of cells "rXcY".
QByteArray Grid(int rows, int columns) {
  // Each cell's text names its place, so Grid(2, 2) gives r0c0, r0c1 and then r1c0, r1c1, which
  // the expectations below match against.
  QByteArray xml;
  for (int r = 0; r < rows; ++r) {
    QByteArray cells;
    for (int c = 0; c < columns; ++c)
      cells += Cell(QStringLiteral("r%1c%2").arg(r).arg(c).toUtf8());
    xml += Row(cells);
  }
  return xml;
}

// Fills one position that a spanning cell covers; each covered position of a merge gets one of
// these.
const QByteArray kCovered = "<table:covered-table-cell/>";

class UnoSheetLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Failing here ends the test before an office is started against a missing folder.
    ASSERT_TRUE(m_dir.isValid() && m_profiles.isValid());
    OfficeLaunch launch;
    launch.headless = true;
    // A profile root of the test's own lets TearDown check that no office process is still using
    // it.
    launch.profileRoot = m_profiles.path();
    m_office = std::make_unique<UnoOffice>(launch);
  }

  void TearDown() override {
    // The office is released first, so that the wait below can see its process end.
    m_office.reset();
    // The test fails when the wait still reports something using the test's profile folder.
    EXPECT_TRUE(WaitForNoOfficeUsing(m_profiles.path()).isEmpty());
  }

  QString Path(const QString& name) const { return m_dir.filePath(name); }

  static QString Url(const QString& path) {
    // Fully encoded, so characters in the temporary path cannot break the file URL the office is
    // given.
    return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
  }

  // Loads `tables` read-only, lets `change` work on the loaded copy, and writes the page.
  QString Export(const QString& name, const QByteArray& tables,
                 const std::function<void(UnoSheetLayout&)>& change) {
    const QString source = Path(name + QStringLiteral(".fods"));
    const QString page = Path(name + QStringLiteral(".html"));
    QString error;
    // An EXPECT rather than an ASSERT, so a failed write is reported and the load below still
    // runs.
    EXPECT_TRUE(WriteFlatSpreadsheet(source, tables, &error)) << qPrintable(error);
    // Loaded read-only, so storing the page below writes a new file and leaves the .fods
    // untouched.
    const OfficeRef document = m_office->LoadFrameless(Url(source), {{"ReadOnly", true}});
    Translated("layout", [&] {
      // UNO_QUERY_THROW throws when the loaded document does not offer XSpreadsheetDocument, so
      // `change` never sees an empty reference.
      UnoSheetLayout layout(css::uno::Reference<css::sheet::XSpreadsheetDocument>(
          dynamic_cast<UnoObject&>(*document).ref, css::uno::UNO_QUERY_THROW));
      change(layout);
    });
    // The HTML filter writes what the loaded copy holds after `change`, so the page shows the
    // layout's edits.
    m_office->StoreToUrl(document, Url(page), {{"FilterName", QStringLiteral("HTML (StarCalc)")}});
    // Closed only after storing, since the page is written from this open copy.
    m_office->Export().Close(document);
    return page;
  }

  // Collects the texts of the page's cells in order, across all its tables; a parse error fails
  // the test but still returns what was read.
  QStringList Cells(const QString& page) {
    QString error;
    const QStringList cells = HtmlCellTexts(page, &error);
    EXPECT_TRUE(error.isEmpty()) << qPrintable(error);
    return cells;
  }

  QTemporaryDir m_dir;
  QTemporaryDir m_profiles;
  std::unique_ptr<UnoOffice> m_office;
};

TEST_F(UnoSheetLayoutTest, FormulasOverAHiddenSheetKeepTheirValues) {
  // An array formula, a sum of products and a plain formula reading the sheet left out.
  const QByteArray tables =
      "<table:table table:name=\"Summary\">" +
      Row("<table:table-cell table:number-matrix-columns-spanned=\"1\" "
          "table:number-matrix-rows-spanned=\"3\" table:formula=\"of:=[Data.A1:.A3]*2\" "
          "office:value-type=\"float\" office:value=\"2\"><text:p>2</text:p></table:table-cell>"
          "<table:table-cell table:formula=\"of:=SUMPRODUCT([Data.A1:.A3];[Data.B1:.B3])\" "
          "office:value-type=\"float\" office:value=\"140\"><text:p>140</text:p>"
          "</table:table-cell><table:table-cell table:formula=\"of:=[Data.A1]+1\" "
          "office:value-type=\"float\" office:value=\"2\"><text:p>2</text:p></table:table-cell>") +
      Row(Number(4)) + Row(Number(6)) + "</table:table><table:table table:name=\"Data\">" +
      Row(Number(1) + Number(10)) + Row(Number(2) + Number(20)) + Row(Number(3) + Number(30)) +
      "</table:table>";
  // Data is the only sheet given in the second list, and the formulas on Summary read it.
  const QString page =
      Export("hidden", tables, [](UnoSheetLayout& layout) { layout.ShowSheets({}, {"Data"}); });
  // Values as the sheet computed them: the array gives 1*2, 2*2, 3*2 down column A, SUMPRODUCT
  // gives 1*10+2*20+3*30=140, and Data.A1+1 gives 2. The grid is three cells wide, so rows 2 and 3
  // hold two empty cells each.
  EXPECT_EQ(Cells(page), (QStringList{"2", "140", "2", "4", "", "", "6", "", ""}));
  // One table only: Data is left out of the page, yet Summary keeps its values.
  EXPECT_EQ(HtmlTableRowWidths(page).size(), 1);
}

TEST_F(UnoSheetLayoutTest, OnlyPrintRangesAreShownWhereASheetHasThem) {
  const QByteArray tables =
      "<table:table table:name=\"Printed\" "
      "table:print-ranges=\"$Printed.$B$2:.$C$3 $Printed.$E$5:.$E$5\">" +
      Grid(6, 6) + "</table:table><table:table table:name=\"Whole\">" + Grid(2, 2) +
      "</table:table>";
  // Set inside the callback, which runs during Export, so it is read only after Export returns.
  int withRanges = 0;
  const QString page = Export(
      "printed", tables, [&](UnoSheetLayout& layout) { withRanges = layout.KeepPrintRanges(); });
  // Only Printed has print ranges; Whole has none and is counted out.
  EXPECT_EQ(withRanges, 1);
  // The rows and the columns of either range: 1, 2 and 4.
  EXPECT_EQ(Cells(page), (QStringList{"r1c1", "r1c2", "r1c4", "r2c1", "r2c2", "r2c4", "r4c1",
                                      "r4c2", "r4c4", "r0c0", "r0c1", "r1c0", "r1c1"}));
}

TEST_F(UnoSheetLayoutTest, MergesOverHiddenColumnsAndRowsSpanOnlyShownOnes) {
  // Column B and row 3 are hidden. A1:C1 spans hidden B, D2:D4 hidden row 3, A5:B5 ends
  // in hidden B, A6:D6 holds both, and A7:A8 spans shown rows only.
  const QByteArray merged =
      "<table:table table:name=\"Merged\"><table:table-column/>"
      "<table:table-column table:visibility=\"collapse\"/>"
      "<table:table-column table:number-columns-repeated=\"2\"/>" +
      Row(Cell("title", "table:number-columns-spanned=\"3\" table:number-rows-spanned=\"1\"") +
          kCovered + kCovered + Cell("d1")) +
      Row(Cell("a2") + Cell("b2") + Cell("c2") +
          Cell("d2", "table:number-columns-spanned=\"1\" table:number-rows-spanned=\"3\"")) +
      Row(Cell("a3") + Cell("b3") + Cell("c3") + kCovered, "table:visibility=\"collapse\"") +
      Row(Cell("a4") + Cell("b4") + Cell("c4") + kCovered) +
      Row(Cell("a5", "table:number-columns-spanned=\"2\" table:number-rows-spanned=\"1\"") +
          kCovered + Cell("c5") + Cell("d5")) +
      Row(Cell("wide", "table:number-columns-spanned=\"4\" table:number-rows-spanned=\"1\"") +
          kCovered + kCovered + kCovered) +
      Row(Cell("tall", "table:number-columns-spanned=\"1\" table:number-rows-spanned=\"2\"") +
          Cell("b7") + Cell("c7") + Cell("d7")) +
      Row(kCovered + Cell("b8") + Cell("c8") + Cell("d8")) + "</table:table>";
  // A sheet without hidden lines, whose merge stays.
  const QByteArray plain =
      "<table:table table:name=\"Plain\">" +
      Row(Cell("both", "table:number-columns-spanned=\"2\" table:number-rows-spanned=\"1\"") +
          kCovered) +
      Row(Cell("x") + Cell("y")) + "</table:table>";

  // No change: this gives the office's own page to compare against.
  const QString before = Export("before", merged + plain, [](UnoSheetLayout&) {});
  // The office's own page: rows wider and longer than the others.
  EXPECT_NE(HtmlTableRowWidths(before).value(0), QList<int>(7, 3));
  int mended = 0;
  const QString after = Export("after", merged + plain, [&](UnoSheetLayout& layout) {
    mended = layout.MendMergesOverHiddenLines();
  });
  // Four of the five merges on Merged cross a hidden column or row; A7:A8 and Plain's merge are
  // left as they are.
  EXPECT_EQ(mended, 4);
  // Merged loses row 3 and column B, so 8 rows of 4 become 7 of 3; Plain stays 2 by 2.
  EXPECT_EQ(HtmlTableRowWidths(after), (QList<QList<int>>{QList<int>(7, 3), {2, 2}}));
  // The blocks of shown columns after the first are empty cells of their own.
  QStringList cells = Cells(after);
  // Once the added empty cells are removed, no text may differ from the office's own export.
  cells.removeAll(QString());
  EXPECT_EQ(cells, Cells(before));
  QFile page(after);
  ASSERT_TRUE(page.open(QIODevice::ReadOnly));
  const QByteArray html = page.readAll();
  // A plain substring test on the written HTML.
  EXPECT_TRUE(html.contains("colspan=2")) << "the merge on the plain sheet was lost";
  EXPECT_TRUE(html.contains("rowspan=2")) << "the merge over shown rows was lost";
}

}  // namespace
}  // namespace tessaly
