/*
 * Reads and adjusts the layout of a spreadsheet document loaded in the office: which sheets are
 * shown, which columns and rows lie outside the print ranges, how merges that span hidden lines
 * are split, and which shown rows, columns and formulas make up each sheet's table.
 * KeepPrintRanges, MendMergesOverHiddenLines and Tables walk the sheets by index and skip hidden
 * ones; ShowSheets works by sheet name. Each method that changes the document first calls
 * AllowChanges, which enables API changes on a read-only document once per object through
 * m_changesAllowed. The helpers gather lines into runs and query visible or merged blocks, so the
 * office is asked in a few calls rather than once per cell.
 */
#include "office/UnoSheetLayout.h"

#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/container/XNamed.hpp>
#include <com/sun/star/sheet/CellFlags.hpp>
#include <com/sun/star/sheet/XCellRangeAddressable.hpp>
#include <com/sun/star/sheet/XCellRangeFormula.hpp>
#include <com/sun/star/sheet/XCellRangesQuery.hpp>
#include <com/sun/star/sheet/XPrintAreas.hpp>
#include <com/sun/star/sheet/XSheetCellCursor.hpp>
#include <com/sun/star/sheet/XSheetCellRanges.hpp>
#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/sheet/XUsedAreaCursor.hpp>
#include <com/sun/star/table/CellRangeAddress.hpp>
#include <com/sun/star/table/XCellRange.hpp>
#include <com/sun/star/table/XColumnRowRange.hpp>
#include <com/sun/star/util/XMergeable.hpp>
#include <set>
#include <tuple>
#include <vector>

#include "office/OfficeTypes.h"
#include "office/UnoValues.h"

namespace tessaly {

namespace uno = css::uno;
using css::table::CellRangeAddress;
using uno::Reference;
using uno::UNO_QUERY_THROW;

namespace {

using Sheet = Reference<css::sheet::XSpreadsheet>;

// Runs of consecutive numbers among `lines`, in order: {2,3,4,7} gives {2,4},{7,7}.
std::vector<std::pair<sal_Int32, sal_Int32>> Runs(const std::vector<sal_Int32>& lines) {
  // Expects `lines` in ascending order, as every caller builds them; a repeated or falling number
  // starts a new run, so {3,3} gives {3,3},{3,3}.
  std::vector<std::pair<sal_Int32, sal_Int32>> runs;
  for (sal_Int32 line : lines) {
    if (!runs.empty() && runs.back().second + 1 == line) {
      runs.back().second = line;
    } else {
      runs.push_back({line, line});
    }
  }
  return runs;
}

// Starts from true, so an IsVisible value that does not extract as a bool counts as shown; an
// object without XPropertySet throws.
bool IsShown(const Reference<uno::XInterface>& object) {
  bool visible = true;
  Reference<css::beans::XPropertySet>(object, UNO_QUERY_THROW)->getPropertyValue("IsVisible") >>=
      visible;
  return visible;
}

// Works on sheets and also on the column or row collections of a range, which hides all of their
// lines in one call.
void Show(const Reference<uno::XInterface>& object, bool shown) {
  Reference<css::beans::XPropertySet>(object, UNO_QUERY_THROW)
      ->setPropertyValue("IsVisible", uno::Any(shown));
}

void Hide(const Reference<uno::XInterface>& object) { Show(object, false); }

// Arguments go column, row, column, row, with both ends inclusive.
Reference<css::table::XCellRange> Range(const Sheet& sheet, sal_Int32 firstColumn,
                                        sal_Int32 firstRow, sal_Int32 lastColumn,
                                        sal_Int32 lastRow) {
  return sheet->getCellRangeByPosition(firstColumn, firstRow, lastColumn, lastRow);
}

// The columns (or rows) of a sheet, and which of them are hidden.
class Lines {
 public:
  // `columns` picks the sheet's column collection or its row collection; m_columns keeps that
  // orientation for HideRange.
  Lines(const Sheet& sheet, bool columns) : m_columns(columns) {
    const Reference<css::table::XColumnRowRange> both(sheet, UNO_QUERY_THROW);
    m_lines.set(columns ? Reference<uno::XInterface>(both->getColumns())
                        : Reference<uno::XInterface>(both->getRows()),
                UNO_QUERY_THROW);
  }

  sal_Int32 Count() const { return m_lines->getCount(); }

  // Hidden lines known from a query over [first, first + known.size()); others are asked.
  void Know(sal_Int32 first, std::vector<char> hidden) {
    m_first = first;
    m_hidden = std::move(hidden);
  }

  bool Hidden(sal_Int32 line) const {
    if (line >= m_first && line - m_first < static_cast<sal_Int32>(m_hidden.size()))
      return m_hidden[line - m_first] != 0;
    return !IsShown(Reference<uno::XInterface>(m_lines->getByIndex(line), UNO_QUERY_THROW));
  }

  // Hides the lines from `first` to `last`, in one call.
  void HideRange(const Sheet& sheet, sal_Int32 first, sal_Int32 last) const {
    // A range one cell thick (row 0 for columns, column 0 for rows) whose column or row collection
    // covers exactly `first`..`last`, so IsVisible is set once for the whole run.
    const Reference<css::table::XColumnRowRange> range(
        m_columns ? Range(sheet, first, 0, last, 0) : Range(sheet, 0, first, 0, last),
        UNO_QUERY_THROW);
    Hide(m_columns ? Reference<uno::XInterface>(range->getColumns())
                   : Reference<uno::XInterface>(range->getRows()));
  }

 private:
  bool m_columns;
  Reference<css::container::XIndexAccess> m_lines;
  sal_Int32 m_first = 0;
  std::vector<char> m_hidden;
};

// Collapsing the cursor widens it to cover every merge it touches, so the returned address may
// extend past the block it was given.
CellRangeAddress MergedArea(const Sheet& sheet, sal_Int32 firstColumn, sal_Int32 firstRow,
                            sal_Int32 lastColumn, sal_Int32 lastRow) {
  const Reference<css::sheet::XSheetCellCursor> cursor =
      sheet->createCursorByRange(Reference<css::sheet::XSheetCellRange>(
          Range(sheet, firstColumn, firstRow, lastColumn, lastRow), UNO_QUERY_THROW));
  cursor->collapseToMergedArea();
  return Reference<css::sheet::XCellRangeAddressable>(cursor, UNO_QUERY_THROW)->getRangeAddress();
}

using Merge = std::tuple<sal_Int32, sal_Int32, sal_Int32, sal_Int32>;  // columns, then rows

// The merges reaching out of the block of hidden lines `first`..`last` (columns when
// `columns`) across the other lines `from`..`to`. A cursor over a block widens to every
// merge it touches: a block that does not widen holds none, and one that does is halved
// until single cells name their merges, so a sheet with few merges costs few calls.
void FindMerges(const Sheet& sheet, bool columns, sal_Int32 first, sal_Int32 last, sal_Int32 from,
                sal_Int32 to, std::set<Merge>& found) {
  // Only widening along the hidden lines' own axis counts; a merge that lies entirely inside the
  // hidden block, or that widens only along the other axis, is not recorded.
  const CellRangeAddress area =
      columns ? MergedArea(sheet, first, from, last, to) : MergedArea(sheet, from, first, to, last);
  const bool reachesOut = columns ? area.StartColumn < first || area.EndColumn > last
                                  : area.StartRow < first || area.EndRow > last;
  if (!reachesOut) return;
  // A single cell: the widened area is exactly that cell's merge.
  if (from == to && first == last) {
    found.insert({area.StartColumn, area.EndColumn, area.StartRow, area.EndRow});
    return;
  }
  // The span of other lines cannot be halved further, so each hidden line is tried alone.
  if (from == to) {
    for (sal_Int32 line = first; line <= last; ++line)
      FindMerges(sheet, columns, line, line, from, to, found);
    return;
  }
  // Halves the span of other lines while the hidden block stays whole; for example, 0..9 becomes
  // 0..4 and 5..9.
  const sal_Int32 middle = from + (to - from) / 2;
  FindMerges(sheet, columns, first, last, from, middle, found);
  FindMerges(sheet, columns, first, last, middle + 1, to, found);
}

// Ascending line numbers within `first`..`last` that Lines reports as not hidden.
std::vector<sal_Int32> Shown(const Lines& lines, sal_Int32 first, sal_Int32 last) {
  std::vector<sal_Int32> shown;
  for (sal_Int32 line = first; line <= last; ++line) {
    if (!lines.Hidden(line)) shown.push_back(line);
  }
  return shown;
}

// The formulas of a sheet by row and column: the cells that hold one, then the texts of
// the block that holds them all, in one call.
void ReadFormulas(const Sheet& sheet, const Reference<css::sheet::XCellRangesQuery>& usedArea,
                  SheetTable& table) {
  // Gets the blocks of formula cells, then their bounding box. getFormulaArray returns rows of
  // columns relative to that box. Example: blocks at column 1, rows 1..2 and at column 3, row 4
  // give a box of columns 1..3 and rows 1..4, so the cell at row 4, column 3 is texts[3][2].
  const uno::Sequence<CellRangeAddress> withFormulas =
      usedArea->queryContentCells(css::sheet::CellFlags::FORMULA)->getRangeAddresses();
  if (!withFormulas.hasElements()) return;
  CellRangeAddress bounds = withFormulas[0];
  for (const CellRangeAddress& block : withFormulas) {
    bounds.StartColumn = std::min(bounds.StartColumn, block.StartColumn);
    bounds.StartRow = std::min(bounds.StartRow, block.StartRow);
    bounds.EndColumn = std::max(bounds.EndColumn, block.EndColumn);
    bounds.EndRow = std::max(bounds.EndRow, block.EndRow);
  }
  const uno::Sequence<uno::Sequence<rtl::OUString>> texts =
      Reference<css::sheet::XCellRangeFormula>(
          Range(sheet, bounds.StartColumn, bounds.StartRow, bounds.EndColumn, bounds.EndRow),
          UNO_QUERY_THROW)
          ->getFormulaArray();
  for (const CellRangeAddress& block : withFormulas) {
    for (sal_Int32 r = block.StartRow; r <= block.EndRow; ++r) {
      const sal_Int32 row = r - bounds.StartRow;
      // Stops at a row or column beyond what the returned array holds, instead of indexing past
      // it.
      if (row >= texts.getLength()) break;
      for (sal_Int32 c = block.StartColumn; c <= block.EndColumn; ++c) {
        const sal_Int32 column = c - bounds.StartColumn;
        if (column >= texts[row].getLength()) break;
        // Keys use the sheet's own row and column numbers, not positions relative to the box.
        table.formulas[{r, c}] = FromOu(texts[row][column]);
      }
    }
  }
}

}  // namespace

UnoSheetLayout::UnoSheetLayout(Reference<css::sheet::XSpreadsheetDocument> document)
    : m_document(std::move(document)) {}

// Runs only once; later calls return at once.
void UnoSheetLayout::AllowChanges() {
  if (m_changesAllowed) return;
  // A document loaded read-only takes no changes through the API unless told to; it stays
  // read-only for storing, so the source cannot be written.
  Reference<css::beans::XPropertySet>(m_document, UNO_QUERY_THROW)
      ->setPropertyValue("IsChangeReadOnlyEnabled", uno::Any(true));
  m_changesAllowed = true;
}

void UnoSheetLayout::ShowSheets(const QStringList& shown, const QStringList& hidden) {
  // Returns without touching the document when there is nothing to change, so AllowChanges is not
  // triggered.
  if (shown.isEmpty() && hidden.isEmpty()) return;
  AllowChanges();
  const Reference<css::container::XNameAccess> sheets(m_document->getSheets(), UNO_QUERY_THROW);
  // Shown first: the office keeps at least one sheet shown.
  for (const bool show : {true, false}) {
    for (const QString& name : show ? shown : hidden) {
      if (!sheets->hasByName(ToOu(name))) {
        throw OfficeError(QStringLiteral("the document has no sheet \"%1\"").arg(name));
      }
      const Reference<uno::XInterface> sheet(sheets->getByName(ToOu(name)), UNO_QUERY_THROW);
      // Sheets already in the wanted state are left alone. Reading the value back after setting it
      // catches a change the office refused, such as hiding its last shown sheet.
      if (IsShown(sheet) == show) continue;
      Show(sheet, show);
      if (IsShown(sheet) != show) {
        throw OfficeError(
            QStringLiteral("the office would not %1 the sheet \"%2\"")
                .arg(show ? QStringLiteral("show") : QStringLiteral("leave out"), name));
      }
    }
  }
}

// Returns the number of shown sheets that have print areas. On each axis, every line outside all
// the areas is hidden, one call per run. Example: 10 columns and one area over columns 2..4 give
// runs {0,1} and {5,9}. Lines inside an area keep their state; none is shown.
int UnoSheetLayout::KeepPrintRanges() {
  const Reference<css::container::XIndexAccess> sheets(m_document->getSheets(), UNO_QUERY_THROW);
  int withRanges = 0;
  for (sal_Int32 i = 0; i < sheets->getCount(); ++i) {
    const Sheet sheet(sheets->getByIndex(i), UNO_QUERY_THROW);
    if (!IsShown(sheet)) continue;
    const uno::Sequence<CellRangeAddress> areas =
        Reference<css::sheet::XPrintAreas>(sheet, UNO_QUERY_THROW)->getPrintAreas();
    if (!areas.hasElements()) continue;
    ++withRanges;
    AllowChanges();
    for (const bool columns : {true, false}) {
      const Lines lines(sheet, columns);
      const sal_Int32 count = lines.Count();
      std::vector<char> printed(count, 0);
      for (const CellRangeAddress& area : areas) {
        const sal_Int32 first = columns ? area.StartColumn : area.StartRow;
        const sal_Int32 last = columns ? area.EndColumn : area.EndRow;
        // Clamps to 0 below and to the line count above, so an area reaching past the sheet does
        // not index outside `printed`.
        for (sal_Int32 line = std::max(first, 0); line <= last && line < count; ++line)
          printed[line] = 1;
      }
      std::vector<sal_Int32> outside;
      for (sal_Int32 line = 0; line < count; ++line) {
        if (!printed[line]) outside.push_back(line);
      }
      for (const auto& [first, last] : Runs(outside)) lines.HideRange(sheet, first, last);
    }
  }
  return withRanges;
}

// Returns the number of merges that were split.
int UnoSheetLayout::MendMergesOverHiddenLines() {
  const Reference<css::container::XIndexAccess> sheets(m_document->getSheets(), UNO_QUERY_THROW);
  int mended = 0;
  for (sal_Int32 i = 0; i < sheets->getCount(); ++i) {
    const Sheet sheet(sheets->getByIndex(i), UNO_QUERY_THROW);
    if (!IsShown(sheet)) continue;
    // The area the export writes, and which of its lines are hidden: the shown cells come
    // back as blocks of shown columns by shown rows.
    const Reference<css::sheet::XSheetCellCursor> cursor = sheet->createCursor();
    const Reference<css::sheet::XUsedAreaCursor> used(cursor, UNO_QUERY_THROW);
    used->gotoStartOfUsedArea(false);
    used->gotoEndOfUsedArea(true);
    const CellRangeAddress area =
        Reference<css::sheet::XCellRangeAddressable>(cursor, UNO_QUERY_THROW)->getRangeAddress();
    const uno::Sequence<CellRangeAddress> shownBlocks =
        Reference<css::sheet::XCellRangesQuery>(cursor, UNO_QUERY_THROW)
            ->queryVisibleCells()
            ->getRangeAddresses();
    // Every line starts hidden and is cleared by any shown block. Indexes are relative to the used
    // area's start.
    std::vector<char> hiddenColumns(area.EndColumn - area.StartColumn + 1, 1);
    std::vector<char> hiddenRows(area.EndRow - area.StartRow + 1, 1);
    for (const CellRangeAddress& block : shownBlocks) {
      for (sal_Int32 c = block.StartColumn; c <= block.EndColumn; ++c)
        hiddenColumns[c - area.StartColumn] = 0;
      for (sal_Int32 r = block.StartRow; r <= block.EndRow; ++r) hiddenRows[r - area.StartRow] = 0;
    }
    // Nothing shown: the export writes nothing of the sheet.
    if (!shownBlocks.hasElements()) continue;
    std::vector<sal_Int32> hiddenColumnList;
    std::vector<sal_Int32> hiddenRowList;
    for (size_t c = 0; c < hiddenColumns.size(); ++c) {
      if (hiddenColumns[c]) hiddenColumnList.push_back(area.StartColumn + sal_Int32(c));
    }
    for (size_t r = 0; r < hiddenRows.size(); ++r) {
      if (hiddenRows[r]) hiddenRowList.push_back(area.StartRow + sal_Int32(r));
    }
    // With nothing hidden, no merge can cross a hidden line.
    if (hiddenColumnList.empty() && hiddenRowList.empty()) continue;

    // A set, because the same merge can be found through both a hidden column run and a hidden row
    // run.
    std::set<Merge> merges;
    for (const auto& [first, last] : Runs(hiddenColumnList))
      FindMerges(sheet, true, first, last, area.StartRow, area.EndRow, merges);
    for (const auto& [first, last] : Runs(hiddenRowList))
      FindMerges(sheet, false, first, last, area.StartColumn, area.EndColumn, merges);
    if (merges.empty()) continue;

    // Know passes in the hidden flags already gathered, so Shown needs no calls inside the used
    // area. Merges that reach past it are asked about line by line.
    AllowChanges();
    Lines columns(sheet, true);
    columns.Know(area.StartColumn, std::move(hiddenColumns));
    Lines rows(sheet, false);
    rows.Know(area.StartRow, std::move(hiddenRows));
    // Each merge is undone, then every rectangle of shown column run by shown row run is merged
    // again; single cells are skipped. Example: a merge over columns 2..6 of row 1 with column 4
    // hidden becomes merges over columns 2..3 and 5..6.
    for (const auto& [firstColumn, lastColumn, firstRow, lastRow] : merges) {
      const auto columnRuns = Runs(Shown(columns, firstColumn, lastColumn));
      const auto rowRuns = Runs(Shown(rows, firstRow, lastRow));
      // A merge of hidden lines only is not exported at all.
      if (columnRuns.empty() || rowRuns.empty()) continue;
      Reference<css::util::XMergeable>(Range(sheet, firstColumn, firstRow, lastColumn, lastRow),
                                       UNO_QUERY_THROW)
          ->merge(false);
      for (const auto& [c0, c1] : columnRuns) {
        for (const auto& [r0, r1] : rowRuns) {
          if (c0 == c1 && r0 == r1) continue;
          Reference<css::util::XMergeable>(Range(sheet, c0, r0, c1, r1), UNO_QUERY_THROW)
              ->merge(true);
        }
      }
      ++mended;
    }
  }
  return mended;
}

// An empty `names` takes every shown sheet. `index` is the sheet's position among all sheets,
// hidden ones included.
std::vector<SheetTable> UnoSheetLayout::Tables(const QStringList& names, bool formulas) {
  const Reference<css::container::XIndexAccess> sheets(m_document->getSheets(), UNO_QUERY_THROW);
  std::vector<SheetTable> found;
  for (sal_Int32 i = 0; i < sheets->getCount(); ++i) {
    const Sheet sheet(sheets->getByIndex(i), UNO_QUERY_THROW);
    if (!IsShown(sheet)) continue;
    const QString name =
        FromOu(Reference<css::container::XNamed>(sheet, UNO_QUERY_THROW)->getName());
    if (!names.isEmpty() && !names.contains(name)) continue;
    // The export's table starts at the used area's start; its rows and columns are the
    // area's shown ones.
    const Reference<css::sheet::XSheetCellCursor> cursor = sheet->createCursor();
    const Reference<css::sheet::XUsedAreaCursor> used(cursor, UNO_QUERY_THROW);
    used->gotoStartOfUsedArea(false);
    used->gotoEndOfUsedArea(true);
    const Reference<css::sheet::XCellRangesQuery> query(cursor, UNO_QUERY_THROW);
    const CellRangeAddress area =
        Reference<css::sheet::XCellRangeAddressable>(cursor, UNO_QUERY_THROW)->getRangeAddress();
    const uno::Sequence<CellRangeAddress> shownBlocks =
        query->queryVisibleCells()->getRangeAddresses();
    if (!shownBlocks.hasElements()) continue;
    // Here the flags start at 0 and are set by the shown blocks. The table keeps ascending
    // absolute column and row numbers.
    std::vector<char> shownColumns(area.EndColumn - area.StartColumn + 1, 0);
    std::vector<char> shownRows(area.EndRow - area.StartRow + 1, 0);
    for (const CellRangeAddress& block : shownBlocks) {
      for (sal_Int32 c = block.StartColumn; c <= block.EndColumn; ++c)
        shownColumns[c - area.StartColumn] = 1;
      for (sal_Int32 r = block.StartRow; r <= block.EndRow; ++r) shownRows[r - area.StartRow] = 1;
    }
    SheetTable table;
    table.name = name;
    table.index = i;
    for (size_t c = 0; c < shownColumns.size(); ++c) {
      if (shownColumns[c]) table.columns.push_back(area.StartColumn + int(c));
    }
    for (size_t r = 0; r < shownRows.size(); ++r) {
      if (shownRows[r]) table.rows.push_back(area.StartRow + int(r));
    }
    const Reference<css::sheet::XPrintAreas> print(sheet, UNO_QUERY_THROW);
    // Title rows are recorded only when print title rows are switched on; otherwise titleFirst and
    // titleLast keep SheetTable's defaults.
    if (print->getPrintTitleRows()) {
      const CellRangeAddress titles = print->getTitleRows();
      table.titleFirst = titles.StartRow;
      table.titleLast = titles.EndRow;
    }
    // `query` is the used-area cursor, so only formulas inside the used area are read.
    if (formulas) ReadFormulas(sheet, query, table);
    found.push_back(std::move(table));
  }
  return found;
}

}  // namespace tessaly
