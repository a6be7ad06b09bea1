/*
 * Wraps caller-supplied table XML in the root element, namespaces and body of a flat OpenDocument
 * spreadsheet, and can write the result to disk.
 */
#include "tests/support/FlatSpreadsheet.h"

#include <QSaveFile>

namespace tessaly {

// The tables are pasted in verbatim, with no escaping or checking.
QByteArray FlatSpreadsheet(const QByteArray& tables) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
         "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
         "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
         "xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
         "xmlns:of=\"urn:oasis:names:tc:opendocument:xmlns:of:1.2\" office:version=\"1.2\" "
         "office:mimetype=\"application/vnd.oasis.opendocument.spreadsheet\">\n"
         "<office:body><office:spreadsheet>\n" +
         tables + "\n</office:spreadsheet></office:body></office:document>\n";
}

bool WriteFlatSpreadsheet(const QString& path, const QByteArray& tables, QString* error) {
  QSaveFile file(path);
  const QByteArray content = FlatSpreadsheet(tables);
  // QSaveFile writes to a temporary file and only replaces `path` on commit, so a failed open, a
  // short write or a failed commit leaves no partial file at `path`.
  if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit()) {
    if (error) *error = QStringLiteral("Cannot write %1: %2").arg(path, file.errorString());
    return false;
  }
  return true;
}

}  // namespace tessaly
