#pragma once

#include <QString>
#include <QStringList>
#include <functional>

#include "office/OfficeAutomation.h"

namespace tessaly {

/// What the command line writes of a loaded document.
struct PageOptions {
  /// Names or numbers of the sheets the page shows; empty: every shown sheet.
  QStringList sheets;
  /// One page per chosen sheet instead of one page for the document.
  bool splitSheets = false;
  /// No picture files, and no page refers to any.
  bool skipImages = false;
  /// Split pages that all exist and are newer than the source are not written again.
  bool skipExisting = false;
};

/// The pages an export wrote, or that it found up to date and left alone.
struct ExportedPages {
  QStringList pages;
  bool upToDate = false;
};

/// Whether `result` exists and was written after `source` last changed.
bool IsUpToDate(const QString& result, const QString& source);

/// Writes the page(s) of the document `load` loads from `source` through the HTML filter,
/// and closes it: the document's page at `output`, or with `splitSheets` one page per
/// sheet beside it, each from a load of its own. Each page is written beside its place
/// first and moved there complete. Sheets are left out by removing them from the loaded
/// copy, with calculation stopped first so that formulas reading them keep their results;
/// the source is never written. Raises OfficeError on failure.
ExportedPages ExportPages(OfficeAutomation& office, const std::function<OfficeRef()>& load,
                          const QString& source, const QString& output, const PageOptions& options);

}  // namespace tessaly
