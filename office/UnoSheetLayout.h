#pragma once

#include <QStringList>
#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <vector>

#include "office/OfficeTypes.h"

namespace tessaly {

/// What the HTML export shows of a loaded spreadsheet, changed on the loaded copy only:
/// the source is never written. Hiding instead of removing keeps every formula reading
/// what it read, so every shown cell keeps its value (removing a sheet or a column makes
/// the office compute array formulas again, over what is left). Raw UNO calls: the caller
/// runs them watched and translated. A document loaded read-only is allowed changes first.
class UnoSheetLayout {
 public:
  explicit UnoSheetLayout(css::uno::Reference<css::sheet::XSpreadsheetDocument> document);

  /// Shows the sheets `shown`, then hides the sheets `hidden`, which the export then
  /// leaves out; raises OfficeError for a sheet the document lacks or the office will not
  /// show or hide.
  void ShowSheets(const QStringList& shown, const QStringList& hidden);

  /// On each shown sheet with print ranges, hides the rows and the columns outside every
  /// one of them; sheets without print ranges stay whole. Returns how many sheets have
  /// print ranges.
  int KeepPrintRanges();

  /// The export gives a merged cell over hidden columns (rows) a colspan (rowspan) that
  /// counts them, making its row wider (longer) than the others. Each such merge on a shown
  /// sheet is merged again as the blocks of its shown columns and rows, each block over
  /// shown ones only; contents stay. Returns how many merges were mended.
  int MendMergesOverHiddenLines();

  /// The tables of the shown sheets named in `sheets` (empty: every shown sheet) that show
  /// anything, as the export lays them out, with their formulas when `formulas`: a few
  /// calls per sheet, none per cell.
  std::vector<SheetTable> Tables(const QStringList& sheets, bool formulas);

 private:
  void AllowChanges();

  css::uno::Reference<css::sheet::XSpreadsheetDocument> m_document;
  bool m_changesAllowed = false;
};

}  // namespace tessaly
