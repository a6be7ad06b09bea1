/*
 * Builds a minimal .xlsx package with libzip: four fixed XML parts declare the content types and
 * link the package to the workbook and the workbook to its one sheet, and a sheet part wraps the
 * caller's rows unchanged in sheetData. Every part is added as a buffer source and only written
 * when the archive is closed; any failure discards the archive.
 */
#include "tests/support/XlsxFixture.h"

#include <zip.h>

#include <QList>
#include <utility>

namespace tessaly {

namespace {

// Content types: rels and xml parts by extension, with overrides for the workbook and the sheet
// parts.
const QByteArray kTypes =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" "
    "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Override PartName=\"/xl/workbook.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
    "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
    "</Types>";
// The package relationship naming xl/workbook.xml as the main document.
const QByteArray kRootRelations =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
    "Target=\"xl/workbook.xml\"/></Relationships>";
// One sheet named Data, whose r:id rId1 is resolved through kWorkbookRelations.
const QByteArray kWorkbook =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
    "<sheets><sheet name=\"Data\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
const QByteArray kWorkbookRelations =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
    "Target=\"worksheets/sheet1.xml\"/></Relationships>";

}  // namespace

bool WriteXlsx(const QString& path, const QByteArray& rows, QString* error) {
  // This list owns the QByteArrays whose bytes the buffer sources point at, and it lives until
  // after zip_close.
  const QList<std::pair<const char*, QByteArray>> entries = {
      {"[Content_Types].xml", kTypes},
      {"_rels/.rels", kRootRelations},
      {"xl/workbook.xml", kWorkbook},
      {"xl/_rels/workbook.xml.rels", kWorkbookRelations},
      {"xl/worksheets/sheet1.xml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
       "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
       "<sheetData>" +
           rows + "</sheetData></worksheet>"}};
  int code = 0;
  // ZIP_TRUNCATE replaces any archive already at path; code receives libzip's error number when
  // opening fails.
  zip_t* zip = zip_open(path.toLocal8Bit().constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (zip == nullptr) {
    if (error) *error = QStringLiteral("cannot write %1 (libzip error %2)").arg(path).arg(code);
    return false;
  }
  for (const auto& [name, content] : entries) {
    // The buffer outlives the archive: libzip reads it when the archive is closed.
    zip_source_t* source =
        zip_source_buffer(zip, content.constData(), static_cast<zip_uint64_t>(content.size()), 0);
    // A source that zip_file_add did not take is still the caller's to free; once added, the
    // archive owns it.
    if (source == nullptr || zip_file_add(zip, name, source, ZIP_FL_ENC_UTF_8) < 0) {
      if (source) zip_source_free(source);
      if (error) *error = QString::fromLocal8Bit(zip_strerror(zip));
      // zip_discard frees the archive without writing anything.
      zip_discard(zip);
      return false;
    }
  }
  // The entries are written here; on failure the archive is still open and has to be discarded.
  if (zip_close(zip) != 0) {
    if (error) *error = QString::fromLocal8Bit(zip_strerror(zip));
    zip_discard(zip);
    return false;
  }
  return true;
}

}  // namespace tessaly
