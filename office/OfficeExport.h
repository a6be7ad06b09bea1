#pragma once

#include <QStringList>
#include <vector>

#include "office/OfficeTypes.h"

namespace tessaly {

/// The verbs of an export without any window: load a spreadsheet into a model of its own,
/// shape the loaded copy, store it through a filter, close it. Every failure is raised as
/// OfficeError. A load starts the office when none runs; whether a running one still
/// answers is asked by OfficeControl::Start, once per document.
class OfficeExport {
 public:
  virtual ~OfficeExport() = default;

  /// Loads the spreadsheet at `url` into a document model of its own that has no frame and
  /// no window, with the import filter the office's type detection picks from the file's
  /// content, whatever its name. Raises OfficeError when the file is no spreadsheet the
  /// office can read.
  virtual OfficeRef LoadFrameless(const QString& url,
                                  const std::vector<PropertyValue>& loadProperties) = 0;
  /// The sheets of a loaded spreadsheet document, however it was loaded.
  virtual std::vector<SheetInfo> ListSheets(const OfficeRef& document) = 0;
  /// Shows the sheets `shown` and hides the sheets `hidden` of a loaded document, also of
  /// one loaded read-only; only the loaded copy changes. The export leaves hidden sheets
  /// out while every formula still reads them, so every shown cell keeps its value.
  virtual void ShowSheets(const OfficeRef& document, const QStringList& shown,
                          const QStringList& hidden) = 0;
  /// On every shown sheet with print ranges, hides the rows and columns outside all of
  /// them; sheets without print ranges stay whole. Returns how many sheets have them.
  virtual int KeepPrintRanges(const OfficeRef& document) = 0;
  /// The export gives a merged cell over hidden columns (rows) a span that counts them.
  /// Merges each such cell of a shown sheet again as the blocks of its shown lines, the
  /// contents staying, and returns how many it merged again.
  virtual int MendMergesOverHiddenLines(const OfficeRef& document) = 0;
  /// The tables of the shown sheets named in `sheets` (empty: of every shown sheet) that
  /// show anything, in the sheets' order; with `formulas` with their formulas, each
  /// sheet's read in one call.
  virtual std::vector<SheetTable> ReadTables(const OfficeRef& document, const QStringList& sheets,
                                             bool formulas) = 0;
  /// The document's language as a BCP 47 tag ("de-DE"); empty when it has none.
  virtual QString DocumentLanguage(const OfficeRef& document) = 0;
  /// Computes every formula of a loaded document again, also of one loaded read-only,
  /// instead of the values its file held.
  virtual void Recalculate(const OfficeRef& document) = 0;
  /// Writes the document to `url` through the filter its properties name, leaving the
  /// document loaded as it was. Raises OfficeError when nothing could be written.
  virtual void StoreToUrl(const OfficeRef& document, const QString& url,
                          const std::vector<PropertyValue>& properties) = 0;
  /// Closes the document, its model gone from the office.
  virtual void Close(const OfficeRef& document) = 0;
};

}  // namespace tessaly
