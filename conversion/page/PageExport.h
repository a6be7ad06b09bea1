#pragma once

#include <QString>
#include <QStringList>
#include <functional>

#include "conversion/output/OutputPlan.h"
#include "conversion/page/PageOptions.h"
#include "office/OfficeExport.h"

namespace tessaly {

/// The office's filter that writes a spreadsheet as a page; the window saves through it too.
inline const QString kHtmlFilter = QStringLiteral("HTML (StarCalc)");

/// The pages an export wrote, or that it found up to date and left alone.
struct ExportedPages {
  QStringList pages;
  bool upToDate = false;
};

/// Writes the page(s) of the document `load` loads from `source` through the HTML filter,
/// and closes it: the document's page at `output`, or with `splitSheets` one page per
/// sheet beside it, all from one load. `plan` says whether the pages may be written
/// (split pages of two files can be one file: "a.ods" sheet "b-c" and "a-b.ods" sheet "c")
/// and whether they are up to date. Each page is written beside its place first, changed
/// as the options ask (see PageRewriter) and moved there complete. Sheets, and rows and
/// columns outside print ranges, are left out by hiding them in the loaded copy, so that
/// every formula still reads them; the source is never written. Raises OfficeError on
/// failure.
ExportedPages ExportPages(OfficeExport& office, const std::function<OfficeRef()>& load,
                          const QString& source, const QString& output, const PageOptions& options,
                          OutputPlan& plan);

}  // namespace tessaly
