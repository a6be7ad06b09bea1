#pragma once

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
  /// Calculates the formulas of a loaded document that wait for it, then stops automatic
  /// calculation: every formula keeps the result it has now, also when a sheet it reads
  /// is removed. Works on a document loaded read-only.
  virtual void FreezeCalculation(const OfficeRef& document) = 0;
  /// Removes a sheet from a loaded document (also from one loaded read-only); only the
  /// loaded copy changes. The office refuses to remove the last sheet.
  virtual void RemoveSheet(const OfficeRef& document, const QString& sheetName) = 0;
  /// Writes the document to `url` through the filter its properties name, leaving the
  /// document loaded as it was. Raises OfficeError when nothing could be written.
  virtual void StoreToUrl(const OfficeRef& document, const QString& url,
                          const std::vector<PropertyValue>& properties) = 0;
  /// Closes the document, its model gone from the office.
  virtual void Close(const OfficeRef& document) = 0;
};

}  // namespace tessaly
