#include "resources/OdsWriter.h"

#include <QDate>
#include <QDateTime>
#include <QSaveFile>
#include <QXmlStreamWriter>
#include <array>
#include <cmath>
#include <functional>

namespace tessaly {
namespace {

const QString kMimeType = QStringLiteral("application/vnd.oasis.opendocument.spreadsheet");
const QString kTemplateMimeType =
    QStringLiteral("application/vnd.oasis.opendocument.spreadsheet-template");
const QString kOffice = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:office:1.0");
const QString kStyle = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:style:1.0");
const QString kText = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:text:1.0");
const QString kTable = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:table:1.0");
const QString kNumber = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0");
const QString kMeta = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:meta:1.0");
// The office reads "of:" formulas only when the prefix is bound to this namespace.
const QString kFormula = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:of:1.2");
const QString kManifest = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:manifest:1.0");
const QString kScript = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:script:1.0");
// The event listener's language "ooo:script" is a name in this namespace: undeclared, the
// office ignores the listener.
const QString kOoo = QStringLiteral("http://openoffice.org/2004/office");
const QString kDom = QStringLiteral("http://www.w3.org/2001/xml-events");
const QString kXlink = QStringLiteral("http://www.w3.org/1999/xlink");
const QString kDraw = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:drawing:1.0");
const QString kSvg = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0");
// The office's own formats for the Basic libraries a document holds.
const QString kBasicLibrary = QStringLiteral("http://openoffice.org/2000/library");
const QString kBasicScript = QStringLiteral("http://openoffice.org/2000/script");
const QString kOpenEventMacro =
    QStringLiteral("vnd.sun.star.script:Standard.Module1.OnOpen?language=Basic&location=document");
const QString kOdfVersion = QStringLiteral("1.2");
const QString kDateCellStyle = QStringLiteral("ceDate");
const QString kHiddenTableStyle = QStringLiteral("taHidden");
const QString kEmbeddedPicture = QStringLiteral("Pictures/picture.png");

// Thrown inside the writer so every nested helper can give up with a readable reason.
struct WriteFailure {
  QString reason;
};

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

void Put16(QByteArray& out, quint32 value) {
  out.append(static_cast<char>(value & 0xFF));
  out.append(static_cast<char>((value >> 8) & 0xFF));
}

void Put32(QByteArray& out, quint32 value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}

// A ZIP archive of uncompressed entries; enough for a document the office reads and
// for the rule that "mimetype" comes first, stored, without an extra field.
class StoredZip {
 public:
  void Add(const QString& name, const QByteArray& data) {
    const QByteArray encodedName = name.toUtf8();
    const quint32 crc = Crc32(data);
    const quint32 offset = static_cast<quint32>(m_archive.size());

    Put32(m_archive, 0x04034b50);
    PutCommonFields(m_archive, encodedName, crc, data.size());
    Put16(m_archive, 0);  // extra field length
    m_archive.append(encodedName);
    m_archive.append(data);

    Put32(m_directory, 0x02014b50);
    Put16(m_directory, kVersion);  // made by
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

  QByteArray Finish() const {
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

 private:
  static constexpr quint32 kVersion = 20;
  static constexpr quint32 kUtf8Names = 0x0800;

  void PutCommonFields(QByteArray& out, const QByteArray& name, quint32 crc, qsizetype size) const {
    Put16(out, kVersion);  // needed to extract
    Put16(out, kUtf8Names);
    Put16(out, 0);  // stored
    Put16(out, m_dosTime);
    Put16(out, m_dosDate);
    Put32(out, crc);
    Put32(out, static_cast<quint32>(size));  // compressed
    Put32(out, static_cast<quint32>(size));
    Put16(out, static_cast<quint32>(name.size()));
  }

  static quint32 DosTime(const QTime& t) {
    return (t.hour() << 11) | (t.minute() << 5) | (t.second() / 2);
  }
  static quint32 DosDate(const QDate& d) {
    return ((d.year() - 1980) << 9) | (d.month() << 5) | d.day();
  }

  QByteArray m_archive;
  QByteArray m_directory;
  quint32 m_entries = 0;
  QDateTime m_now = QDateTime::currentDateTime();
  quint32 m_dosTime = DosTime(m_now.time());
  quint32 m_dosDate = DosDate(m_now.date());
};

void CheckXmlChars(const QString& text) {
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
      throw WriteFailure{QStringLiteral("The text \"%1\" holds the character U+%2, which a "
                                        "document cannot hold.")
                             .arg(text)
                             .arg(static_cast<int>(c), 4, 16, QLatin1Char('0'))};
    }
  }
}

// Cell text as paragraphs: whitespace the document would collapse is written as
// explicit space and tab elements so that the text reads back exactly.
void WriteParagraphs(QXmlStreamWriter& xml, const QString& text) {
  CheckXmlChars(text);
  QString normalized = text;
  normalized.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(u'\r', u'\n');
  for (const QString& line : normalized.split(u'\n')) {
    xml.writeStartElement(kText, QStringLiteral("p"));
    QString run;
    for (qsizetype i = 0; i < line.size(); ++i) {
      const QChar c = line[i];
      const bool literalSpace =
          c == u' ' && i > 0 && line[i - 1] != u' ' && line[i - 1] != u'\t' && i + 1 < line.size();
      if (c == u' ' && !literalSpace) {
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
    xml.writeCharacters(run);
    xml.writeEndElement();
  }
}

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

QString NumberText(const QVariant& value) {
  if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float) {
    const double number = value.toDouble();
    if (!std::isfinite(number))
      throw WriteFailure{QStringLiteral("A cell cannot hold the number %1.").arg(number)};
    return QString::number(number, 'g', QLocale::FloatingPointShortest);
  }
  return value.toString();
}

// Writes the value attributes and the shown text of one cell; `value` is never a Formula.
void WriteValue(QXmlStreamWriter& xml, const QVariant& value) {
  if (!value.isValid() || value.isNull()) return;
  if (value.typeId() == QMetaType::QString) {
    xml.writeAttribute(kOffice, QStringLiteral("value-type"), QStringLiteral("string"));
    WriteParagraphs(xml, value.toString());
  } else if (value.typeId() == QMetaType::Bool) {
    xml.writeAttribute(kOffice, QStringLiteral("value-type"), QStringLiteral("boolean"));
    xml.writeAttribute(kOffice, QStringLiteral("boolean-value"),
                       value.toBool() ? QStringLiteral("true") : QStringLiteral("false"));
    WriteParagraphs(xml, value.toBool() ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
  } else if (value.typeId() == QMetaType::QDate) {
    const QString iso = value.toDate().toString(Qt::ISODate);
    xml.writeAttribute(kTable, QStringLiteral("style-name"), kDateCellStyle);
    xml.writeAttribute(kOffice, QStringLiteral("value-type"), QStringLiteral("date"));
    xml.writeAttribute(kOffice, QStringLiteral("date-value"), iso);
    WriteParagraphs(xml, iso);
  } else if (IsNumber(value)) {
    const QString number = NumberText(value);
    xml.writeAttribute(kOffice, QStringLiteral("value-type"), QStringLiteral("float"));
    xml.writeAttribute(kOffice, QStringLiteral("value"), number);
    WriteParagraphs(xml, number);
  } else {
    throw WriteFailure{
        QStringLiteral("A cell cannot hold a value of type %1.").arg(value.typeName())};
  }
}

void WriteCell(QXmlStreamWriter& xml, const QVariant& cell, int repeated = 1) {
  xml.writeStartElement(kTable, QStringLiteral("table-cell"));
  if (repeated > 1) {
    xml.writeAttribute(kTable, QStringLiteral("number-columns-repeated"),
                       QString::number(repeated));
  }
  if (cell.typeId() == qMetaTypeId<Formula>()) {
    const Formula formula = cell.value<Formula>();
    CheckXmlChars(formula.expression);
    if (formula.cachedValue.typeId() == qMetaTypeId<Formula>())
      throw WriteFailure{QStringLiteral("A formula's value cannot be another formula.")};
    xml.writeAttribute(kTable, QStringLiteral("formula"), formula.expression);
    WriteValue(xml, formula.cachedValue);
  } else {
    WriteValue(xml, cell);
  }
  xml.writeEndElement();
}

void WriteLink(QXmlStreamWriter& xml, const QString& url) {
  xml.writeAttribute(kXlink, QStringLiteral("type"), QStringLiteral("simple"));
  xml.writeAttribute(kXlink, QStringLiteral("href"), url);
}

// `head` writes what comes before the columns: a table's link source and its pictures.
void WriteSheet(QXmlStreamWriter& xml, const Sheet& sheet, const std::function<void()>& head = {}) {
  CheckXmlChars(sheet.name);
  if (sheet.name.isEmpty()) throw WriteFailure{QStringLiteral("A sheet has no name.")};
  qsizetype columns = 1;
  for (const auto& row : sheet.rows) columns = std::max(columns, row.size());

  xml.writeStartElement(kTable, QStringLiteral("table"));
  xml.writeAttribute(kTable, QStringLiteral("name"), sheet.name);
  if (sheet.hidden) xml.writeAttribute(kTable, QStringLiteral("style-name"), kHiddenTableStyle);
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
    if (lastRow && sheet.lastRowRepeated > 1) {
      xml.writeAttribute(kTable, QStringLiteral("number-rows-repeated"),
                         QString::number(sheet.lastRowRepeated));
    }
    if (row.isEmpty()) xml.writeEmptyElement(kTable, QStringLiteral("table-cell"));
    for (qsizetype c = 0; c < row.size(); ++c) {
      WriteCell(xml, row[c], lastRow && c + 1 == row.size() ? sheet.lastCellRepeated : 1);
    }
    xml.writeEndElement();
  }
  xml.writeEndElement();
}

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

QByteArray ContentXml(const QList<Sheet>& sheets, const OdsExtras& extras) {
  QByteArray out;
  QXmlStreamWriter xml(&out);
  StartDocument(xml).writeStartElement(kOffice, QStringLiteral("document-content"));
  xml.writeAttribute(kOffice, QStringLiteral("version"), kOdfVersion);

  if (!extras.openEventBasic.isEmpty()) {
    xml.writeStartElement(kOffice, QStringLiteral("scripts"));
    xml.writeStartElement(kOffice, QStringLiteral("event-listeners"));
    xml.writeEmptyElement(kScript, QStringLiteral("event-listener"));
    xml.writeAttribute(kScript, QStringLiteral("language"), QStringLiteral("ooo:script"));
    xml.writeAttribute(kScript, QStringLiteral("event-name"), QStringLiteral("dom:load"));
    WriteLink(xml, kOpenEventMacro);
    xml.writeEndElement();
    xml.writeEndElement();
  }

  // Dates show as YYYY-MM-DD whatever the office's locale, so tests can expect them.
  xml.writeStartElement(kOffice, QStringLiteral("automatic-styles"));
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
  xml.writeEmptyElement(kStyle, QStringLiteral("style"));
  xml.writeAttribute(kStyle, QStringLiteral("name"), kDateCellStyle);
  xml.writeAttribute(kStyle, QStringLiteral("family"), QStringLiteral("table-cell"));
  xml.writeAttribute(kStyle, QStringLiteral("parent-style-name"), QStringLiteral("Default"));
  xml.writeAttribute(kStyle, QStringLiteral("data-style-name"), QStringLiteral("NDate"));
  xml.writeStartElement(kStyle, QStringLiteral("style"));
  xml.writeAttribute(kStyle, QStringLiteral("name"), kHiddenTableStyle);
  xml.writeAttribute(kStyle, QStringLiteral("family"), QStringLiteral("table"));
  xml.writeEmptyElement(kStyle, QStringLiteral("table-properties"));
  xml.writeAttribute(kTable, QStringLiteral("display"), QStringLiteral("false"));
  xml.writeEndElement();
  xml.writeEndElement();

  xml.writeStartElement(kOffice, QStringLiteral("body"));
  xml.writeStartElement(kOffice, QStringLiteral("spreadsheet"));
  for (qsizetype i = 0; i < sheets.size(); ++i) {
    Sheet sheet = sheets[i];
    if (i == 0 && !extras.externalReferenceUrl.isEmpty()) {
      if (sheet.rows.isEmpty()) sheet.rows.append(QList<QVariant>());
      QString url = extras.externalReferenceUrl;
      url.replace(u'\'', QLatin1String("''"));
      sheet.rows[0].append(Formula{QStringLiteral("of:=['%1'#$Sheet1.A1]").arg(url), 0});
    }
    WriteSheet(xml, sheet, [&] {
      if (i != 0 || (extras.linkedImageUrl.isEmpty() && extras.embeddedPng.isEmpty())) return;
      xml.writeStartElement(kTable, QStringLiteral("shapes"));
      xml.writeStartElement(kDraw, QStringLiteral("frame"));
      xml.writeAttribute(kDraw, QStringLiteral("z-index"), QStringLiteral("0"));
      xml.writeAttribute(kDraw, QStringLiteral("name"), QStringLiteral("Picture"));
      for (const auto& [name, value] :
           {std::pair{"x", "1cm"}, {"y", "1cm"}, {"width", "2cm"}, {"height", "2cm"}})
        xml.writeAttribute(kSvg, QLatin1String(name), QLatin1String(value));
      xml.writeEmptyElement(kDraw, QStringLiteral("image"));
      WriteLink(xml, extras.linkedImageUrl.isEmpty() ? kEmbeddedPicture : extras.linkedImageUrl);
      xml.writeAttribute(kXlink, QStringLiteral("show"), QStringLiteral("embed"));
      xml.writeAttribute(kXlink, QStringLiteral("actuate"), QStringLiteral("onLoad"));
      xml.writeEndElement();
      xml.writeEndElement();
    });
  }
  if (!extras.linkedSheetUrl.isEmpty()) {
    WriteSheet(xml, Sheet{QStringLiteral("Linked"), {{QStringLiteral("not fetched")}}}, [&] {
      xml.writeEmptyElement(kTable, QStringLiteral("table-source"));
      WriteLink(xml, extras.linkedSheetUrl);
      xml.writeAttribute(kTable, QStringLiteral("filter-name"),
                         QStringLiteral("Text - txt - csv (StarCalc)"));
      xml.writeAttribute(kTable, QStringLiteral("filter-options"), QStringLiteral("44,34,76,1"));
      xml.writeAttribute(kTable, QStringLiteral("mode"), QStringLiteral("copy-all"));
    });
  }
  xml.writeEndDocument();
  return out;
}

// The document's Basic library "Standard" with one module, in the office's own layout.
QList<std::pair<QString, QByteArray>> BasicLibraryParts(const QString& statements) {
  QList<std::pair<QString, QByteArray>> parts;
  {
    QByteArray out;
    QXmlStreamWriter xml(&out);
    xml.writeStartDocument();
    xml.writeNamespace(kBasicLibrary, QStringLiteral("library"));
    xml.writeNamespace(kXlink, QStringLiteral("xlink"));
    xml.writeStartElement(kBasicLibrary, QStringLiteral("libraries"));
    xml.writeEmptyElement(kBasicLibrary, QStringLiteral("library"));
    xml.writeAttribute(kBasicLibrary, QStringLiteral("name"), QStringLiteral("Standard"));
    xml.writeAttribute(kBasicLibrary, QStringLiteral("link"), QStringLiteral("false"));
    WriteLink(xml, QStringLiteral("Standard/script-lb.xml"));
    xml.writeEndDocument();
    parts.append({QStringLiteral("Basic/script-lc.xml"), out});
  }
  {
    QByteArray out;
    QXmlStreamWriter xml(&out);
    xml.writeStartDocument();
    xml.writeNamespace(kBasicLibrary, QStringLiteral("library"));
    xml.writeStartElement(kBasicLibrary, QStringLiteral("library"));
    xml.writeAttribute(kBasicLibrary, QStringLiteral("name"), QStringLiteral("Standard"));
    xml.writeAttribute(kBasicLibrary, QStringLiteral("readonly"), QStringLiteral("false"));
    xml.writeAttribute(kBasicLibrary, QStringLiteral("passwordprotected"), QStringLiteral("false"));
    xml.writeEmptyElement(kBasicLibrary, QStringLiteral("element"));
    xml.writeAttribute(kBasicLibrary, QStringLiteral("name"), QStringLiteral("Module1"));
    xml.writeEndDocument();
    parts.append({QStringLiteral("Basic/Standard/script-lb.xml"), out});
  }
  {
    QByteArray out;
    QXmlStreamWriter xml(&out);
    xml.writeStartDocument();
    xml.writeNamespace(kBasicScript, QStringLiteral("script"));
    xml.writeStartElement(kBasicScript, QStringLiteral("module"));
    xml.writeAttribute(kBasicScript, QStringLiteral("name"), QStringLiteral("Module1"));
    xml.writeAttribute(kBasicScript, QStringLiteral("language"), QStringLiteral("StarBasic"));
    xml.writeAttribute(kBasicScript, QStringLiteral("moduleType"), QStringLiteral("normal"));
    xml.writeCharacters(QStringLiteral("Sub OnOpen\n%1\nEnd Sub\n").arg(statements));
    xml.writeEndDocument();
    parts.append({QStringLiteral("Basic/Standard/Module1.xml"), out});
  }
  return parts;
}

QByteArray StylesXml() {
  QByteArray out;
  QXmlStreamWriter xml(&out);
  StartDocument(xml).writeStartElement(kOffice, QStringLiteral("document-styles"));
  xml.writeAttribute(kOffice, QStringLiteral("version"), kOdfVersion);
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
  xml.writeTextElement(kMeta, QStringLiteral("generator"), QStringLiteral("Tessaly test fixtures"));
  xml.writeEndDocument();
  return out;
}

QByteArray ManifestXml(const QString& mimeType, const QStringList& parts,
                       const QStringList& basicFolders = {},
                       const QList<std::pair<QString, QString>>& typedParts = {}) {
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
  for (const QString& folder : basicFolders)
    entry(folder, QStringLiteral("application/vnd.sun.star.basic-library"));
  for (const QString& part : parts) entry(part, QStringLiteral("text/xml"));
  for (const auto& [part, type] : typedParts) entry(part, type);
  xml.writeEndDocument();
  return out;
}

}  // namespace

bool WriteOds(const QString& path, const QList<Sheet>& sheets, QString* error) {
  return WriteOds(path, sheets, OdsExtras{}, error);
}

namespace {

bool SaveZip(const QString& path, const StoredZip& zip, QString* error) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(zip.Finish()) < 0 || !file.commit()) {
    if (error) *error = QStringLiteral("Cannot write %1: %2").arg(path, file.errorString());
    return false;
  }
  return true;
}

bool WriteOpenDocument(const QString& path, const QString& mimeType, const QList<Sheet>& sheets,
                       const OdsExtras& extras, QString* error) {
  const auto fail = [error](const QString& reason) {
    if (error) *error = reason;
    return false;
  };
  if (sheets.isEmpty()) return fail(QStringLiteral("A spreadsheet needs at least one sheet."));

  StoredZip zip;
  try {
    zip.Add(QStringLiteral("mimetype"), mimeType.toUtf8());
    QByteArray content = ContentXml(sheets, extras);
    if (extras.contentCutAt > 0) content.truncate(extras.contentCutAt);
    if (extras.content == OdsExtras::Content::Empty) content.clear();
    if (extras.content != OdsExtras::Content::Missing) {
      zip.Add(QStringLiteral("content.xml"), content);
    }
  } catch (const WriteFailure& failure) {
    return fail(failure.reason);
  }
  zip.Add(QStringLiteral("styles.xml"), StylesXml());
  zip.Add(QStringLiteral("meta.xml"), MetaXml());
  QStringList parts = {QStringLiteral("content.xml"), QStringLiteral("styles.xml"),
                       QStringLiteral("meta.xml")};
  QStringList basicFolders;
  if (!extras.openEventBasic.isEmpty()) {
    basicFolders = {QStringLiteral("Basic/"), QStringLiteral("Basic/Standard/")};
    for (const auto& [name, data] : BasicLibraryParts(extras.openEventBasic)) {
      zip.Add(name, data);
      parts << name;
    }
  }
  QList<std::pair<QString, QString>> typedParts;
  if (!extras.embeddedPng.isEmpty()) {
    zip.Add(kEmbeddedPicture, extras.embeddedPng);
    typedParts.append({kEmbeddedPicture, QStringLiteral("image/png")});
  }
  zip.Add(QStringLiteral("META-INF/manifest.xml"),
          ManifestXml(mimeType, parts, basicFolders, typedParts));

  return SaveZip(path, zip, error);
}

}  // namespace

bool WriteOds(const QString& path, const QList<Sheet>& sheets, const OdsExtras& extras,
              QString* error) {
  return WriteOpenDocument(path, kMimeType, sheets, extras, error);
}

bool WriteOts(const QString& path, const QList<Sheet>& sheets, QString* error) {
  return WriteOpenDocument(path, kTemplateMimeType, sheets, OdsExtras{}, error);
}

bool WriteSxc(const QString& path, const QList<Sheet>& sheets, bool asTemplate, QString* error) {
  // The namespaces of the StarOffice XML format.
  const QString office = QStringLiteral("http://openoffice.org/2000/office");
  const QString table = QStringLiteral("http://openoffice.org/2000/table");
  const QString text = QStringLiteral("http://openoffice.org/2000/text");
  const QString manifest = QStringLiteral("http://openoffice.org/2001/manifest");
  const QString mimeType = asTemplate ? QStringLiteral("application/vnd.sun.xml.calc.template")
                                      : QStringLiteral("application/vnd.sun.xml.calc");
  const auto fail = [error](const QString& reason) {
    if (error) *error = reason;
    return false;
  };
  if (sheets.isEmpty()) return fail(QStringLiteral("A spreadsheet needs at least one sheet."));

  QByteArray content;
  QXmlStreamWriter xml(&content);
  xml.writeStartDocument();
  xml.writeNamespace(office, QStringLiteral("office"));
  xml.writeNamespace(table, QStringLiteral("table"));
  xml.writeNamespace(text, QStringLiteral("text"));
  xml.writeStartElement(office, QStringLiteral("document-content"));
  xml.writeAttribute(office, QStringLiteral("class"), QStringLiteral("spreadsheet"));
  xml.writeAttribute(office, QStringLiteral("version"), QStringLiteral("1.0"));
  xml.writeStartElement(office, QStringLiteral("body"));
  try {
    for (const Sheet& sheet : sheets) {
      xml.writeStartElement(table, QStringLiteral("table"));
      xml.writeAttribute(table, QStringLiteral("name"), sheet.name);
      for (const QList<QVariant>& row : sheet.rows) {
        xml.writeStartElement(table, QStringLiteral("table-row"));
        for (const QVariant& cell : row) {
          xml.writeStartElement(table, QStringLiteral("table-cell"));
          if (IsNumber(cell)) {
            xml.writeAttribute(table, QStringLiteral("value-type"), QStringLiteral("float"));
            xml.writeAttribute(table, QStringLiteral("value"), NumberText(cell));
            xml.writeTextElement(text, QStringLiteral("p"), NumberText(cell));
          } else if (cell.typeId() == QMetaType::QString) {
            CheckXmlChars(cell.toString());
            xml.writeTextElement(text, QStringLiteral("p"), cell.toString());
          } else if (cell.isValid()) {
            throw WriteFailure{QStringLiteral("An old-format cell holds text or a number only.")};
          }
          xml.writeEndElement();
        }
        xml.writeEndElement();
      }
      xml.writeEndElement();
    }
  } catch (const WriteFailure& failure) {
    return fail(failure.reason);
  }
  xml.writeEndDocument();

  QByteArray manifestXml;
  QXmlStreamWriter list(&manifestXml);
  list.writeStartDocument();
  list.writeNamespace(manifest, QStringLiteral("manifest"));
  list.writeStartElement(manifest, QStringLiteral("manifest"));
  for (const auto& [part, type] :
       {std::pair{QStringLiteral("/"), mimeType},
        std::pair{QStringLiteral("content.xml"), QStringLiteral("text/xml")}}) {
    list.writeEmptyElement(manifest, QStringLiteral("file-entry"));
    list.writeAttribute(manifest, QStringLiteral("media-type"), type);
    list.writeAttribute(manifest, QStringLiteral("full-path"), part);
  }
  list.writeEndDocument();

  StoredZip zip;
  zip.Add(QStringLiteral("mimetype"), mimeType.toUtf8());
  zip.Add(QStringLiteral("content.xml"), content);
  zip.Add(QStringLiteral("META-INF/manifest.xml"), manifestXml);
  return SaveZip(path, zip, error);
}

}  // namespace tessaly
