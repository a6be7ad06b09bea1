#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include "resources/OdsWriter.h"

namespace tessaly {

/// What a fixture may carry besides its cells: things a converted document must never
/// run or fetch.
struct OdsExtras {
  /// Statements of a Basic macro bound to the document's "open" event, stored in the
  /// document's own Basic library.
  QString openEventBasic;
  /// A further sheet, "Linked", whose cells come from this URL (a CSV file), refreshed
  /// from there when the office updates the document's links.
  QString linkedSheetUrl;
  /// A cell of the first sheet's row 1 that reads cell A1 of the spreadsheet at this URL.
  QString externalReferenceUrl;
  /// A picture on the first sheet that the document links to at this URL instead of
  /// holding it.
  QString linkedImageUrl;
  /// A PNG picture held in the document and shown on the first sheet.
  QByteArray embeddedPng;
  /// An object (OLE) on the first sheet that the document links to at this URL instead of
  /// holding it, without a picture of it.
  QString linkedObjectUrl;
  /// When above 0, the document's content ends after this many bytes: a sound package
  /// that the office recognises but refuses to load.
  int contentCutAt = 0;
  /// A document type declaration written into the content after its XML declaration, and
  /// the name of an entity of it that the first sheet's first cell then holds.
  QByteArray contentDoctype;
  QByteArray contentEntity;
  /// A package whose content.xml is written, empty, or not there at all.
  enum class Content { Written, Empty, Missing };
  Content content = Content::Written;
};

/// The tests' fixtures: a spreadsheet document (resources/OdsWriter) with `extras`.
/// Returns false and sets `error` when a cell cannot be written or the file cannot be
/// saved.
bool WriteOds(const QString& path, const QList<Sheet>& sheets, const OdsExtras& extras,
              QString* error = nullptr);

/// The same as a template (.ots): the office opens it as a new document made from it.
bool WriteOts(const QString& path, const QList<Sheet>& sheets, QString* error = nullptr);

/// A spreadsheet in the older StarOffice XML format (.sxc), or its template (.stc), which
/// the office still reads. Cells: text and numbers only.
bool WriteSxc(const QString& path, const QList<Sheet>& sheets, bool asTemplate = false,
              QString* error = nullptr);

}  // namespace tessaly
