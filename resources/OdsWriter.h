#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariant>
#include <functional>

class QXmlStreamWriter;

namespace tessaly {

/// A cell holding a formula in the document's own notation (for example
/// "of:=SUM([.A1:.A3])") and the value a reader shows before recalculating.
struct Formula {
  QString expression;
  QVariant cachedValue;

  operator QVariant() const { return QVariant::fromValue(*this); }
};

/// One sheet of a document. Cells: QString becomes text, int/double a number, bool a
/// boolean, QDate a date shown as YYYY-MM-DD, Formula a formula, an empty QVariant an
/// empty cell. Rows may have different lengths.
struct Sheet {
  QString name;
  QList<QList<QVariant>> rows;
  /// How many times the last row stands, and its last cell across that row, written with
  /// the format's repeat counts: a file of a few hundred bytes can describe a huge table.
  int lastRowRepeated = 1;
  int lastCellRepeated = 1;
  /// Hidden by the user: the office loads it, but does not show or export it.
  bool hidden = false;
};

/// Writes a spreadsheet document (.ods) without the office: the example spreadsheets
/// delivered with the program, and the documents the tests make (tests/support adds
/// what only they need). Returns false and sets `error` when a cell cannot be written or
/// the file cannot be saved.
bool WriteOds(const QString& path, const QList<Sheet>& sheets, QString* error = nullptr);

/// The namespaces of the document's XML, for writers that add to it.
namespace odf {
inline const QString kOffice = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:office:1.0");
inline const QString kTable = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:table:1.0");
inline const QString kScript = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:script:1.0");
inline const QString kXlink = QStringLiteral("http://www.w3.org/1999/xlink");
inline const QString kDraw = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:drawing:1.0");
inline const QString kSvg =
    QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0");
}  // namespace odf

/// One more entry of a document's package, listed in its manifest with `mediaType`;
/// without data it is only listed (a folder of the package).
struct PackageEntry {
  QString name;
  QByteArray data;
  QString mediaType;
};

/// What a writer of other documents adds to a spreadsheet document.
struct DocumentAdditions {
  /// The package's media type; empty: a spreadsheet document.
  QString mimeType;
  /// Writes the document's scripts (office:scripts), before its styles.
  std::function<void(QXmlStreamWriter&)> scripts;
  /// Writes into the table of sheet `index`, before its columns (shapes, a link source).
  std::function<void(QXmlStreamWriter&, qsizetype index)> tableHead;
  /// Writes further tables after those of the sheets (with WriteTable).
  std::function<void(QXmlStreamWriter&)> moreTables;
  /// Changes the document's content (content.xml) as written: cuts or empties it; false
  /// leaves it out of the package.
  std::function<bool(QByteArray& content)> content;
  QList<PackageEntry> entries;
};

/// WriteOds with `additions`.
bool WriteOds(const QString& path, const QList<Sheet>& sheets, const DocumentAdditions& additions,
              QString* error = nullptr);

/// Writes the table of `sheet`; `head` writes into it before its columns.
void WriteTable(QXmlStreamWriter& xml, const Sheet& sheet, const std::function<void()>& head = {});
/// Makes the element being written a simple link to `url`.
void WriteLink(QXmlStreamWriter& xml, const QString& url);

/// Raised by the helpers below for what a document cannot hold, with a readable reason.
struct DocumentWriteFailure {
  QString reason;
};
/// Raises DocumentWriteFailure when `text` holds a character no document can hold.
void CheckDocumentText(const QString& text);
/// The number a cell shows for `value`; empty when `value` is no number. Raises
/// DocumentWriteFailure for a number no cell can hold.
QString CellNumberText(const QVariant& value);

/// A ZIP archive of uncompressed entries, as the document formats want their packages
/// ("mimetype" first, stored, without an extra field).
class StoredZip {
 public:
  void Add(const QString& name, const QByteArray& data);
  /// Writes the archive to `path`; false and `error` set when it cannot.
  bool Save(const QString& path, QString* error) const;

 private:
  QByteArray Finish() const;

  QByteArray m_archive;
  QByteArray m_directory;
  quint32 m_entries = 0;
};

}  // namespace tessaly

Q_DECLARE_METATYPE(tessaly::Formula)
