#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <mutex>

#include "conversion/PageOptions.h"
#include "office/OfficeExport.h"

namespace tessaly {

/// The split pages of one run, each with the source it belongs to: sheet names can make
/// two files' pages the same file ("a.ods" sheet "b-c" and "a-b.ods" sheet "c").
class PageClaims {
 public:
  /// Claims `pages` for `source`. Returns the first page that another source holds, with
  /// that source in `holder`, and then claims none; empty when all are `source`'s now.
  QString Claim(const QStringList& pages, const QString& source, QString* holder);

 private:
  std::mutex m_mutex;
  QHash<QString, QString> m_sources;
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
ExportedPages ExportPages(OfficeExport& office, const std::function<OfficeRef()>& load,
                          const QString& source, const QString& output, const PageOptions& options);

}  // namespace tessaly
