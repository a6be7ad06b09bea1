/*
 * Builds OpenDocument spreadsheet files: sheets of QVariant cells become content.xml through
 * QXmlStreamWriter, and StoredZip packs the parts into an uncompressed ZIP. WriteOds drives the
 * build. It stores the mimetype entry first, then content, styles, meta and any extra parts from
 * DocumentAdditions, and last a manifest listing them, then saves through StoredZip::Save. Sheet
 * names, cell text and formulas pass through CheckDocumentText. WriteOds catches any
 * DocumentWriteFailure thrown while content.xml is built and returns it as its error text. The
 * DocumentAdditions hooks let a caller add scripts, table heads and extra tables, or rewrite the
 * content bytes before they are stored.
 */
#include "resources/OdsWriter.h"

#include <QDate>
#include <QDateTime>
#include <QSaveFile>
#include <QXmlStreamWriter>
#include <array>
#include <cmath>

namespace tessaly {

using namespace odf;

namespace {

// Stored as the mimetype entry unless DocumentAdditions names another type.
const QString kMimeType = QStringLiteral("application/vnd.oasis.opendocument.spreadsheet");
const QString kStyle = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:style:1.0");
const QString kText = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:text:1.0");
const QString kNumber = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0");
const QString kMeta = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:meta:1.0");
// The office reads "of:" formulas only when the prefix is bound to this namespace.
const QString kFormula = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:of:1.2");
const QString kManifest = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:manifest:1.0");
// The event listener's language "ooo:script" is a name in this namespace: undeclared, the
// office ignores the listener.
const QString kOoo = QStringLiteral("http://openoffice.org/2004/office");
const QString kDom = QStringLiteral("http://www.w3.org/2001/xml-events");
const QString kOdfVersion = QStringLiteral("1.2");
// Names of the two automatic styles that ContentXml defines. Date cells and hidden tables refer to
// them by these same strings, so a change must stay on both sides.
const QString kDateCellStyle = QStringLiteral("ceDate");
const QString kHiddenTableStyle = QStringLiteral("taHidden");
// ZIP version 2.0, written as the version needed to extract and, in directory entries, as the
// version made by.
constexpr quint32 kZipVersion = 20;
// General purpose flag bit 11, which tells readers that entry names are UTF-8, as Add encodes
// them.
constexpr quint32 kZipUtf8Names = 0x0800;

// The reflected CRC-32 that ZIP headers carry. The 256-entry table is built once, on first use,
// and each byte indexes it together with the low byte of the running value; the start value and
// the final inversion are all ones. The check string "123456789" gives 0xCBF43926.
quint32 Crc32(const QByteArray& data) {
  static const std::array<quint32, 256> table = [] {
    std::array<quint32, 256> t{};
    for (quint32 n = 0; n < 256; ++n) {
      quint32 c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  quint32 crc = 0xFFFFFFFFu;
  for (char byte : data) crc = table[(crc ^ static_cast<quint8>(byte)) & 0xFFu] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

// Writes the low 16 bits little-endian, the layout ZIP fields use; any higher bits are dropped.
void Put16(QByteArray& out, quint32 value) {
  out.append(static_cast<char>(value & 0xFF));
  out.append(static_cast<char>((value >> 8) & 0xFF));
}

// Low half first, so 0x12345678 becomes the bytes 78 56 34 12.
void Put32(QByteArray& out, quint32 value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}

// The fields the local header and the directory entry share; every entry bears the time
// the archive is written.
void PutCommonFields(QByteArray& out, const QByteArray& name, quint32 crc, qsizetype size) {
  // Static, so the clock is read on the first call only, and that time goes into every later entry
  // of every archive this process writes.
  static const QDateTime now = QDateTime::currentDateTime();
  const QTime t = now.time();
  const QDate d = now.date();
  Put16(out, kZipVersion);  // needed to extract
  Put16(out, kZipUtf8Names);
  Put16(out, 0);  // stored
  // DOS time keeps seconds halved, so only even seconds survive: 14:30:58 gives 14<<11 | 30<<5 |
  // 29 = 29661.
  Put16(out, (t.hour() << 11) | (t.minute() << 5) | (t.second() / 2));
  Put16(out, ((d.year() - 1980) << 9) | (d.month() << 5) | d.day());
  Put32(out, crc);
  // Entries are stored without compression, so the compressed and uncompressed sizes are the same
  // number.
  Put32(out, static_cast<quint32>(size));  // compressed
  Put32(out, static_cast<quint32>(size));
  // The name length ends the shared part; callers write the extra field length and, for directory
  // entries, further fields after it.
  Put16(out, static_cast<quint32>(name.size()));
}

// Cell text as paragraphs: whitespace the document would collapse is written as
// explicit space and tab elements so that the text reads back exactly.
void WriteParagraphs(QXmlStreamWriter& xml, const QString& text) {
  // Throws DocumentWriteFailure before any element is written for text the document cannot hold.
  CheckDocumentText(text);
  QString normalized = text;
  // "a\r\nb" and "a\rb" both give two paragraphs, and empty text still gives one empty paragraph.
  normalized.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(u'\r', u'\n');
  for (const QString& line : normalized.split(u'\n')) {
    xml.writeStartElement(kText, QStringLiteral("p"));
    QString run;
    for (qsizetype i = 0; i < line.size(); ++i) {
      const QChar c = line[i];
      // A space stays literal only when the character before it is neither a space nor a tab and
      // another character follows. A leading, trailing or repeated space becomes text:s. Tracing
      // "a  b": the first space joins the run "a ", the second becomes text:s, and the text reads
      // back with both spaces.
      const bool literalSpace =
          c == u' ' && i > 0 && line[i - 1] != u' ' && line[i - 1] != u'\t' && i + 1 < line.size();
      if (c == u' ' && !literalSpace) {
        // Flush the pending run first, so characters keep their order around the element.
        xml.writeCharacters(run);
        run.clear();
        xml.writeEmptyElement(kText, QStringLiteral("s"));
      } else if (c == u'\t') {
        xml.writeCharacters(run);
        run.clear();
        xml.writeEmptyElement(kText, QStringLiteral("tab"));
      } else {
        run.append(c);
      }
    }
    // Writes what remains after the last space or tab, then closes the paragraph.
    xml.writeCharacters(run);
    xml.writeEndElement();
  }
}

// Only these six types count as numbers; any other type, such as a short, falls through to the
// error in WriteValue.
bool IsNumber(const QVariant& value) {
  switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
      return true;
    default:
      return false;
  }
}

// Writes the value attributes and the shown text of one cell; `value` is never a Formula.
void WriteValue(QXmlStreamWriter& xml, const QVariant& value) {
  // A null or invalid variant, a null QString included, writes no value type and no text, which
  // leaves an empty cell.
  if (!value.isValid() || value.isNull()) return;
  if (value.typeId() == QMetaType::QString) {
    xml.writeAttribute(kOffice, QStringLiteral("value-type"), QStringLiteral("string"));
    WriteParagraphs(xml, value.toString());
  } else if (value.typeId() == QMetaType::Bool) {
    xml.writeAttribute(kOffice, QStringLiteral("value-type"), QStringLiteral("boolean"));
    xml.writeAttribute(kOffice, QStringLiteral("boolean-value"),
                       value.toBool() ? QStringLiteral("true") : QStringLiteral("false"));
    // The shown text is upper-case TRUE or FALSE, while the value attribute is lower case.
    WriteParagraphs(xml, value.toBool() ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
  } else if (value.typeId() == QMetaType::QDate) {
    const QString iso = value.toDate().toString(Qt::ISODate);
    // The ceDate style makes the date show in the same ISO form that goes into the value
    // attribute.
    xml.writeAttribute(kTable, QStringLiteral("style-name"), kDateCellStyle);
    xml.writeAttribute(kOffice, QStringLiteral("value-type"), QStringLiteral("date"));
    xml.writeAttribute(kOffice, QStringLiteral("date-value"), iso);
    WriteParagraphs(xml, iso);
  } else if (IsNumber(value)) {
    // The same text serves as both value and shown text; CellNumberText throws for infinities and
    // NaN.
    const QString number = CellNumberText(value);
    xml.writeAttribute(kOffice, QStringLiteral("value-type"), QStringLiteral("float"));
    xml.writeAttribute(kOffice, QStringLiteral("value"), number);
    WriteParagraphs(xml, number);
  } else {
    // Any other type, such as QDateTime, aborts the whole document; WriteOds turns the throw into
    // its error text.
    throw DocumentWriteFailure{
        QStringLiteral("A cell cannot hold a value of type %1.").arg(value.typeName())};
  }
}

// Writes one table-cell; a repeated count above one marks it as that many equal cells across. The
// repeat count and the formula are written before WriteValue adds paragraphs, because
// QXmlStreamWriter accepts attributes only before an element's content.
void WriteCell(QXmlStreamWriter& xml, const QVariant& cell, int repeated = 1) {
  xml.writeStartElement(kTable, QStringLiteral("table-cell"));
  if (repeated > 1) {
    xml.writeAttribute(kTable, QStringLiteral("number-columns-repeated"),
                       QString::number(repeated));
  }
  if (cell.typeId() == qMetaTypeId<Formula>()) {
    const Formula formula = cell.value<Formula>();
    CheckDocumentText(formula.expression);
    // A nested formula is refused with its own message before any attribute of the cell's value is
    // written.
    if (formula.cachedValue.typeId() == qMetaTypeId<Formula>())
      throw DocumentWriteFailure{QStringLiteral("A formula's value cannot be another formula.")};
    xml.writeAttribute(kTable, QStringLiteral("formula"), formula.expression);
    // The cached value supplies the value type and the text shown until the office recalculates; a
    // null one leaves only the formula attribute.
    WriteValue(xml, formula.cachedValue);
  } else {
    WriteValue(xml, cell);
  }
  xml.writeEndElement();
}

// Every prefix is declared before the root element starts, so all declarations land on the root,
// and anything the hooks write can use these prefixes. Returns the writer so the caller can chain
// the root element.
QXmlStreamWriter& StartDocument(QXmlStreamWriter& xml) {
  xml.writeStartDocument();
  for (const auto& [prefix, uri] : {std::pair{"office", kOffice},
                                    {"style", kStyle},
                                    {"text", kText},
                                    {"table", kTable},
                                    {"number", kNumber},
                                    {"meta", kMeta},
                                    {"of", kFormula},
                                    {"script", kScript},
                                    {"dom", kDom},
                                    {"xlink", kXlink},
                                    {"draw", kDraw},
                                    {"svg", kSvg},
                                    {"ooo", kOoo}})
    xml.writeNamespace(uri, QLatin1String(prefix));
  return xml;
}

QByteArray ContentXml(const QList<Sheet>& sheets, const DocumentAdditions& additions) {
  QByteArray out;
  QXmlStreamWriter xml(&out);
  StartDocument(xml).writeStartElement(kOffice, QStringLiteral("document-content"));
  xml.writeAttribute(kOffice, QStringLiteral("version"), kOdfVersion);
  // The scripts hook writes right after the root's attributes, so whatever it adds comes before
  // automatic-styles and body.
  if (additions.scripts) additions.scripts(xml);

  // Dates show as YYYY-MM-DD whatever the office's locale, so tests can expect them.
  xml.writeStartElement(kOffice, QStringLiteral("automatic-styles"));
  // NDate is a long year, month and day joined by "-"; ceDate below points to it by that name.
  xml.writeStartElement(kNumber, QStringLiteral("date-style"));
  xml.writeAttribute(kStyle, QStringLiteral("name"), QStringLiteral("NDate"));
  const auto part = [&xml](const QString& element) {
    xml.writeEmptyElement(kNumber, element);
    xml.writeAttribute(kNumber, QStringLiteral("style"), QStringLiteral("long"));
  };
  part(QStringLiteral("year"));
  xml.writeTextElement(kNumber, QStringLiteral("text"), QStringLiteral("-"));
  part(QStringLiteral("month"));
  xml.writeTextElement(kNumber, QStringLiteral("text"), QStringLiteral("-"));
  part(QStringLiteral("day"));
  xml.writeEndElement();
  // ceDate differs from the Default cell style only in this number format.
  xml.writeEmptyElement(kStyle, QStringLiteral("style"));
  xml.writeAttribute(kStyle, QStringLiteral("name"), kDateCellStyle);
  xml.writeAttribute(kStyle, QStringLiteral("family"), QStringLiteral("table-cell"));
  xml.writeAttribute(kStyle, QStringLiteral("parent-style-name"), QStringLiteral("Default"));
  xml.writeAttribute(kStyle, QStringLiteral("data-style-name"), QStringLiteral("NDate"));
  xml.writeStartElement(kStyle, QStringLiteral("style"));
  // WriteTable puts taHidden on sheets marked hidden; its only property is display false.
  xml.writeAttribute(kStyle, QStringLiteral("name"), kHiddenTableStyle);
  xml.writeAttribute(kStyle, QStringLiteral("family"), QStringLiteral("table"));
  xml.writeEmptyElement(kStyle, QStringLiteral("table-properties"));
  xml.writeAttribute(kTable, QStringLiteral("display"), QStringLiteral("false"));
  xml.writeEndElement();
  xml.writeEndElement();

  xml.writeStartElement(kOffice, QStringLiteral("body"));
  xml.writeStartElement(kOffice, QStringLiteral("spreadsheet"));
  for (qsizetype i = 0; i < sheets.size(); ++i) {
    // WriteTable runs this callback after the table's attributes, so tableHead writes at the start
    // of each table; i is the sheet's position in sheets.
    WriteTable(xml, sheets[i], [&] {
      if (additions.tableHead) additions.tableHead(xml, i);
    });
  }
  if (additions.moreTables) additions.moreTables(xml);
  // spreadsheet, body and document-content were left open so that moreTables could add tables
  // inside the spreadsheet; writeEndDocument closes all three.
  xml.writeEndDocument();
  return out;
}

QByteArray StylesXml() {
  QByteArray out;
  QXmlStreamWriter xml(&out);
  StartDocument(xml).writeStartElement(kOffice, QStringLiteral("document-styles"));
  xml.writeAttribute(kOffice, QStringLiteral("version"), kOdfVersion);
  // An empty styles element: cells here use only the automatic styles from content.xml.
  xml.writeEmptyElement(kOffice, QStringLiteral("styles"));
  xml.writeEndDocument();
  return out;
}

QByteArray MetaXml() {
  QByteArray out;
  QXmlStreamWriter xml(&out);
  StartDocument(xml).writeStartElement(kOffice, QStringLiteral("document-meta"));
  xml.writeAttribute(kOffice, QStringLiteral("version"), kOdfVersion);
  xml.writeStartElement(kOffice, QStringLiteral("meta"));
  xml.writeTextElement(kMeta, QStringLiteral("generator"), QStringLiteral("Tessaly"));
  xml.writeEndDocument();
  return out;
}

// Only the root entry "/" carries the version, and it takes the package mimetype. Every other part
// is listed with its own media type, whether or not its data was stored.
QByteArray ManifestXml(const QString& mimeType, const QList<PackageEntry>& entries) {
  QByteArray out;
  QXmlStreamWriter xml(&out);
  xml.writeStartDocument();
  xml.writeNamespace(kManifest, QStringLiteral("manifest"));
  xml.writeStartElement(kManifest, QStringLiteral("manifest"));
  xml.writeAttribute(kManifest, QStringLiteral("version"), kOdfVersion);
  const auto entry = [&xml](const QString& path, const QString& type) {
    xml.writeEmptyElement(kManifest, QStringLiteral("file-entry"));
    xml.writeAttribute(kManifest, QStringLiteral("full-path"), path);
    if (path == u'/') xml.writeAttribute(kManifest, QStringLiteral("version"), kOdfVersion);
    xml.writeAttribute(kManifest, QStringLiteral("media-type"), type);
  };
  entry(QStringLiteral("/"), mimeType);
  for (const PackageEntry& part : entries) entry(part.name, part.mediaType);
  xml.writeEndDocument();
  return out;
}

}  // namespace

// Appends a local header and the data to m_archive, and the matching directory entry to
// m_directory. The offset, taken before anything is written, tells readers where the local header
// starts.
void StoredZip::Add(const QString& name, const QByteArray& data) {
  const QByteArray encodedName = name.toUtf8();
  const quint32 crc = Crc32(data);
  const quint32 offset = static_cast<quint32>(m_archive.size());

  Put32(m_archive, 0x04034b50);
  PutCommonFields(m_archive, encodedName, crc, data.size());
  Put16(m_archive, 0);  // extra field length
  m_archive.append(encodedName);
  m_archive.append(data);

  Put32(m_directory, 0x02014b50);
  Put16(m_directory, kZipVersion);  // made by
  PutCommonFields(m_directory, encodedName, crc, data.size());
  Put16(m_directory, 0);  // extra field length
  Put16(m_directory, 0);  // comment length
  Put16(m_directory, 0);  // disk number
  Put16(m_directory, 0);  // internal attributes
  Put32(m_directory, 0);  // external attributes
  Put32(m_directory, offset);
  m_directory.append(encodedName);
  ++m_entries;
}

// Builds a fresh copy on each call: the archive, then the directory, then the end record. The
// directory's offset equals the archive's size because it follows the entries directly. The entry
// count appears twice, for this disk and in total, and the two agree because there is a single
// disk.
QByteArray StoredZip::Finish() const {
  QByteArray result = m_archive;
  result.append(m_directory);
  Put32(result, 0x06054b50);
  Put16(result, 0);  // this disk
  Put16(result, 0);  // disk with the directory
  Put16(result, m_entries);
  Put16(result, m_entries);
  Put32(result, static_cast<quint32>(m_directory.size()));
  Put32(result, static_cast<quint32>(m_archive.size()));
  Put16(result, 0);  // comment length
  return result;
}

// QSaveFile writes to a temporary file and replaces path only on commit, so a failed write leaves
// an earlier file untouched; error may be null.
bool StoredZip::Save(const QString& path, QString* error) const {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(Finish()) < 0 || !file.commit()) {
    if (error) *error = QStringLiteral("Cannot write %1: %2").arg(path, file.errorString());
    return false;
  }
  return true;
}

// Accepts U+0020 and above plus tab, LF and CR, and refuses U+FFFE, U+FFFF and lone surrogates. A
// high surrogate must be followed by a low one, and the pair is skipped together. For "a\x01" the
// error names U+0001.
void CheckDocumentText(const QString& text) {
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t c = text[i].unicode();
    bool valid = c >= 0x20 || c == '\t' || c == '\n' || c == '\r';
    if (c == 0xFFFE || c == 0xFFFF) valid = false;
    if (QChar::isHighSurrogate(c)) {
      valid = i + 1 < text.size() && text[i + 1].isLowSurrogate();
      ++i;
    } else if (QChar::isLowSurrogate(c)) {
      valid = false;
    }
    if (!valid) {
      throw DocumentWriteFailure{QStringLiteral("The text \"%1\" holds the character U+%2, "
                                                "which a document cannot hold.")
                                     .arg(text)
                                     .arg(static_cast<int>(c), 4, 16, QLatin1Char('0'))};
    }
  }
}

// Returns an empty string for a value that is no number. Integers use their decimal form. Doubles
// take the shortest text that reads back to the same double, so 3.0 gives "3". A float is widened
// to double first, so 0.1f gives "0.10000000149011612".
QString CellNumberText(const QVariant& value) {
  if (!IsNumber(value)) return {};
  if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float) {
    const double number = value.toDouble();
    if (!std::isfinite(number))
      throw DocumentWriteFailure{QStringLiteral("A cell cannot hold the number %1.").arg(number)};
    return QString::number(number, 'g', QLocale::FloatingPointShortest);
  }
  return value.toString();
}

// Adds the link attributes to the element the caller has just started, so the call must come
// before any content of that element.
void WriteLink(QXmlStreamWriter& xml, const QString& url) {
  xml.writeAttribute(kXlink, QStringLiteral("type"), QStringLiteral("simple"));
  xml.writeAttribute(kXlink, QStringLiteral("href"), url);
}

// Throws DocumentWriteFailure for an empty sheet name or one with characters a document cannot
// hold. The column count is the longest row, at least one: rows of 2 and 3 cells give table-column
// repeated 3.
void WriteTable(QXmlStreamWriter& xml, const Sheet& sheet, const std::function<void()>& head) {
  CheckDocumentText(sheet.name);
  if (sheet.name.isEmpty()) throw DocumentWriteFailure{QStringLiteral("A sheet has no name.")};
  qsizetype columns = 1;
  for (const auto& row : sheet.rows) columns = std::max(columns, row.size());

  xml.writeStartElement(kTable, QStringLiteral("table"));
  xml.writeAttribute(kTable, QStringLiteral("name"), sheet.name);
  if (sheet.hidden) xml.writeAttribute(kTable, QStringLiteral("style-name"), kHiddenTableStyle);
  // head runs after the table's own attributes and before the column element, so it can add
  // attributes or content at the table's start.
  if (head) head();
  xml.writeEmptyElement(kTable, QStringLiteral("table-column"));
  xml.writeAttribute(kTable, QStringLiteral("number-columns-repeated"), QString::number(columns));
  // A table needs at least one row and a row at least one cell.
  const QList<QList<QVariant>> rows =
      sheet.rows.isEmpty() ? QList<QList<QVariant>>{{}} : sheet.rows;
  for (qsizetype r = 0; r < rows.size(); ++r) {
    const QList<QVariant>& row = rows[r];
    const bool lastRow = r + 1 == rows.size();
    xml.writeStartElement(kTable, QStringLiteral("table-row"));
    // Only the last row takes number-rows-repeated, and only that row's last cell takes
    // lastCellRepeated. With lastRowRepeated 5, the final row is written once and reads as five
    // equal rows.
    if (lastRow && sheet.lastRowRepeated > 1) {
      xml.writeAttribute(kTable, QStringLiteral("number-rows-repeated"),
                         QString::number(sheet.lastRowRepeated));
    }
    // An empty row gets one bare cell, and lastCellRepeated is not applied to it.
    if (row.isEmpty()) xml.writeEmptyElement(kTable, QStringLiteral("table-cell"));
    for (qsizetype c = 0; c < row.size(); ++c) {
      WriteCell(xml, row[c], lastRow && c + 1 == row.size() ? sheet.lastCellRepeated : 1);
    }
    xml.writeEndElement();
  }
  xml.writeEndElement();
}

// With empty additions: the default mimetype, no hooks and no extra entries.
bool WriteOds(const QString& path, const QList<Sheet>& sheets, QString* error) {
  return WriteOds(path, sheets, DocumentAdditions{}, error);
}

bool WriteOds(const QString& path, const QList<Sheet>& sheets, const DocumentAdditions& additions,
              QString* error) {
  // error may be null; every failure returns false.
  const auto fail = [error](const QString& reason) {
    if (error) *error = reason;
    return false;
  };
  if (sheets.isEmpty()) return fail(QStringLiteral("A spreadsheet needs at least one sheet."));
  // An empty mimeType in additions keeps the spreadsheet type.
  const QString mimeType = additions.mimeType.isEmpty() ? kMimeType : additions.mimeType;

  StoredZip zip;
  try {
    // The mimetype entry goes first and uncompressed, as ODF packages require.
    zip.Add(QStringLiteral("mimetype"), mimeType.toUtf8());
    QByteArray content = ContentXml(sheets, additions);
    // The content hook may rewrite the bytes; returning false leaves content.xml out of the
    // archive while the manifest still lists it.
    if (!additions.content || additions.content(content)) {
      zip.Add(QStringLiteral("content.xml"), content);
    }
  } catch (const DocumentWriteFailure& failure) {
    return fail(failure.reason);
  }
  zip.Add(QStringLiteral("styles.xml"), StylesXml());
  zip.Add(QStringLiteral("meta.xml"), MetaXml());
  QList<PackageEntry> listed;
  for (const char* part : {"content.xml", "styles.xml", "meta.xml"}) {
    listed.append({QString::fromLatin1(part), {}, QStringLiteral("text/xml")});
  }
  for (const PackageEntry& entry : additions.entries) {
    // An entry with null data is listed in the manifest but not stored; an entry with data is
    // stored in the order given.
    if (!entry.data.isNull()) zip.Add(entry.name, entry.data);
    listed.append(entry);
  }
  // The manifest goes last, so it lists every part added before it.
  zip.Add(QStringLiteral("META-INF/manifest.xml"), ManifestXml(mimeType, listed));
  return zip.Save(path, error);
}

}  // namespace tessaly
