/*
 * Builds test spreadsheet packages on top of the resources writer. The OdsExtras overload copies
 * the sheets and may add an external-reference formula to them. It then fills a DocumentAdditions
 * with callbacks (content rewrite, scripts, shapes for the first table, an extra table) and extra
 * package entries, and hands everything to the plain WriteOds. WriteOts changes only the package
 * mime type. WriteSxc builds the older format on its own: content.xml, a manifest and the mimetype
 * entry go into a StoredZip. The callbacks hold `extras` by reference, so they are usable only
 * while it lives.
 */
#include "tests/support/OdsFixtures.h"

#include <QXmlStreamWriter>

namespace tessaly {

using namespace odf;

namespace {

// Package type given to WriteOts; the template is otherwise written like a normal document.
const QString kTemplateMimeType =
    QStringLiteral("application/vnd.oasis.opendocument.spreadsheet-template");
// The office's own formats for the Basic libraries a document holds.
const QString kBasicLibrary = QStringLiteral("http://openoffice.org/2000/library");
const QString kBasicScript = QStringLiteral("http://openoffice.org/2000/script");
// Names macro OnOpen in module Module1 of library Standard inside the document, which are the
// names BasicLibraryParts writes; all three must stay in step.
const QString kOpenEventMacro =
    QStringLiteral("vnd.sun.star.script:Standard.Module1.OnOpen?language=Basic&location=document");
// Package path used both by the picture frame's link and by the entry holding the PNG bytes, so
// the two always agree.
const QString kEmbeddedPicture = QStringLiteral("Pictures/picture.png");

// The document's Basic library "Standard" with one module, in the office's own layout.
QList<std::pair<QString, QByteArray>> BasicLibraryParts(const QString& statements) {
  // Three parts in this order: the library container, the library's index, then the module itself.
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
    // Relative to the container's own folder Basic/, so this reaches Basic/Standard/script-lb.xml,
    // the second part.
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
    // The single module listed; its name must match the module written at the third part and the
    // event URL.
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
    // The statements become the body of Sub OnOpen; for example "MsgBox 1" gives "Sub
    // OnOpen\nMsgBox 1\nEnd Sub\n", escaped by the XML writer.
    xml.writeCharacters(QStringLiteral("Sub OnOpen\n%1\nEnd Sub\n").arg(statements));
    xml.writeEndDocument();
    parts.append({QStringLiteral("Basic/Standard/Module1.xml"), out});
  }
  return parts;
}

}  // namespace

bool WriteOds(const QString& path, const QList<Sheet>& given, const OdsExtras& extras,
              QString* error) {
  // Copied because `given` is const and a formula cell may be appended.
  QList<Sheet> sheets = given;
  // With no sheets, no reference formula is added at all.
  if (!sheets.isEmpty() && !extras.externalReferenceUrl.isEmpty()) {
    Sheet& first = sheets.first();
    // An empty first sheet gets an empty row so the formula lands in A1; otherwise it follows row
    // 1's cells, so row {"a","b"} puts it in C1.
    if (first.rows.isEmpty()) first.rows.append(QList<QVariant>());
    QString url = extras.externalReferenceUrl;
    // The URL sits inside single quotes in the formula, so each quote is doubled: it's becomes
    // it''s.
    url.replace(u'\'', QLatin1String("''"));
    // Cached value 0 is what a reader shows before recalculating.
    first.rows[0].append(Formula{QStringLiteral("of:=['%1'#$Sheet1.A1]").arg(url), 0});
  }
  DocumentAdditions additions;
  // Gets the serialized content.xml to change in place; the doctype goes in first, then the cut,
  // then the clearing, so a cut length counts the inserted doctype bytes. Only Missing makes it
  // return false.
  additions.content = [&extras](QByteArray& content) {
    if (!extras.contentDoctype.isEmpty()) {
      content.insert(content.indexOf("?>") + 2, "\n" + extras.contentDoctype);
      const qsizetype paragraph = content.indexOf("<text:p>");
      // 8 is the length of "<text:p>", so the entity reference becomes the start of the first
      // paragraph's text; it is spliced in as raw bytes, so the writer does not escape the '&'.
      if (paragraph >= 0) content.insert(paragraph + 8, '&' + extras.contentEntity + ';');
    }
    if (extras.contentCutAt > 0) content.truncate(extras.contentCutAt);
    if (extras.content == OdsExtras::Content::Empty) content.clear();
    // Empty still yields a content.xml entry, only with no bytes.
    return extras.content != OdsExtras::Content::Missing;
  };
  if (!extras.openEventBasic.isEmpty()) {
    // Writes one listener for the document's dom:load event, pointing at the macro in the
    // document's Standard library.
    additions.scripts = [](QXmlStreamWriter& xml) {
      xml.writeStartElement(kOffice, QStringLiteral("scripts"));
      xml.writeStartElement(kOffice, QStringLiteral("event-listeners"));
      xml.writeEmptyElement(kScript, QStringLiteral("event-listener"));
      xml.writeAttribute(kScript, QStringLiteral("language"), QStringLiteral("ooo:script"));
      xml.writeAttribute(kScript, QStringLiteral("event-name"), QStringLiteral("dom:load"));
      WriteLink(xml, kOpenEventMacro);
      xml.writeEndElement();
      xml.writeEndElement();
    };
    const QString library = QStringLiteral("application/vnd.sun.star.basic-library");
    // Folder entries with no data, typed as Basic libraries, for Basic/ and Basic/Standard/.
    additions.entries.append({QStringLiteral("Basic/"), {}, library});
    additions.entries.append({QStringLiteral("Basic/Standard/"), {}, library});
    // The three XML parts follow as text/xml entries under those folders.
    for (const auto& [name, data] : BasicLibraryParts(extras.openEventBasic)) {
      additions.entries.append({name, data, QStringLiteral("text/xml")});
    }
  }
  // A linked URL wins for the frame's link when both are set, yet embedded bytes are still stored
  // as an entry further down.
  const bool picture = !extras.linkedImageUrl.isEmpty() || !extras.embeddedPng.isEmpty();
  if (picture || !extras.linkedObjectUrl.isEmpty()) {
    // Called per table with its index; only index 0 gets shapes, which puts every frame on the
    // first sheet. `picture` is captured by value, `extras` by reference.
    additions.tableHead = [&extras, picture](QXmlStreamWriter& xml, qsizetype index) {
      if (index != 0) return;
      xml.writeStartElement(kTable, QStringLiteral("shapes"));
      // A frame holding a picture or an object that the link names.
      const auto frame = [&xml](const QString& name, const QString& element, const QString& url) {
        xml.writeStartElement(kDraw, QStringLiteral("frame"));
        xml.writeAttribute(kDraw, QStringLiteral("z-index"), QStringLiteral("0"));
        xml.writeAttribute(kDraw, QStringLiteral("name"), name);
        // Every frame is 2cm square at 1cm,1cm, so a picture and an object overlap when both are
        // present.
        for (const auto& [attribute, value] :
             {std::pair{"x", "1cm"}, {"y", "1cm"}, {"width", "2cm"}, {"height", "2cm"}})
          xml.writeAttribute(kSvg, QLatin1String(attribute), QLatin1String(value));
        // The link attributes that follow go onto this image or object element, since it is the
        // element last started; the writeEndElement after them closes the frame.
        xml.writeEmptyElement(kDraw, element);
        WriteLink(xml, url);
        xml.writeAttribute(kXlink, QStringLiteral("show"), QStringLiteral("embed"));
        xml.writeAttribute(kXlink, QStringLiteral("actuate"), QStringLiteral("onLoad"));
        xml.writeEndElement();
      };
      if (picture) {
        frame(QStringLiteral("Picture"), QStringLiteral("image"),
              extras.linkedImageUrl.isEmpty() ? kEmbeddedPicture : extras.linkedImageUrl);
      }
      if (!extras.linkedObjectUrl.isEmpty())
        frame(QStringLiteral("Object"), QStringLiteral("object"), extras.linkedObjectUrl);
      // Closes table:shapes.
      xml.writeEndElement();
    };
  }
  if (!extras.embeddedPng.isEmpty()) {
    additions.entries.append({kEmbeddedPicture, extras.embeddedPng, QStringLiteral("image/png")});
  }
  if (!extras.linkedSheetUrl.isEmpty()) {
    // Adds a sheet named Linked after the given ones; its stored cell "not fetched" is what it
    // holds unless the link is refreshed from the table-source URL.
    additions.moreTables = [&extras](QXmlStreamWriter& xml) {
      WriteTable(xml, Sheet{QStringLiteral("Linked"), {{QStringLiteral("not fetched")}}}, [&] {
        xml.writeEmptyElement(kTable, QStringLiteral("table-source"));
        WriteLink(xml, extras.linkedSheetUrl);
        xml.writeAttribute(kTable, QStringLiteral("filter-name"),
                           QStringLiteral("Text - txt - csv (StarCalc)"));
        xml.writeAttribute(kTable, QStringLiteral("filter-options"), QStringLiteral("44,34,76,1"));
        xml.writeAttribute(kTable, QStringLiteral("mode"), QStringLiteral("copy-all"));
      });
    };
  }
  // Passes the possibly changed copy of the sheets and the additions to the resources writer.
  return WriteOds(path, sheets, additions, error);
}

bool WriteOts(const QString& path, const QList<Sheet>& sheets, QString* error) {
  DocumentAdditions additions;
  // Only the mime type differs from a plain document.
  additions.mimeType = kTemplateMimeType;
  return WriteOds(path, sheets, additions, error);
}

bool WriteSxc(const QString& path, const QList<Sheet>& sheets, bool asTemplate, QString* error) {
  // The namespaces of the StarOffice XML format.
  const QString office = QStringLiteral("http://openoffice.org/2000/office");
  const QString table = QStringLiteral("http://openoffice.org/2000/table");
  const QString text = QStringLiteral("http://openoffice.org/2000/text");
  const QString manifest = QStringLiteral("http://openoffice.org/2001/manifest");
  // Content is identical either way; only the package type marks a template.
  const QString mimeType = asTemplate ? QStringLiteral("application/vnd.sun.xml.calc.template")
                                      : QStringLiteral("application/vnd.sun.xml.calc");
  // Stores the reason only when `error` is non-null, and always returns false.
  const auto fail = [error](const QString& reason) {
    if (error) *error = reason;
    return false;
  };
  // Rejected before any XML or file is produced.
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
  // A DocumentWriteFailure raised while writing cells, such as the one for other cell types,
  // becomes a false return with its reason, and no file is saved.
  try {
    for (const Sheet& sheet : sheets) {
      xml.writeStartElement(table, QStringLiteral("table"));
      xml.writeAttribute(table, QStringLiteral("name"), sheet.name);
      for (const QList<QVariant>& row : sheet.rows) {
        xml.writeStartElement(table, QStringLiteral("table-row"));
        for (const QVariant& cell : row) {
          xml.writeStartElement(table, QStringLiteral("table-cell"));
          // A non-empty number text makes the cell a float whose value and shown paragraph are
          // that same text.
          const QString number = CellNumberText(cell);
          if (!number.isEmpty()) {
            xml.writeAttribute(table, QStringLiteral("value-type"), QStringLiteral("float"));
            xml.writeAttribute(table, QStringLiteral("value"), number);
            xml.writeTextElement(text, QStringLiteral("p"), number);
          } else if (cell.typeId() == QMetaType::QString) {
            CheckDocumentText(cell.toString());
            xml.writeTextElement(text, QStringLiteral("p"), cell.toString());
          } else if (cell.isValid()) {
            throw DocumentWriteFailure{
                QStringLiteral("An old-format cell holds text or a number only.")};
          }
          xml.writeEndElement();
        }
        xml.writeEndElement();
      }
      xml.writeEndElement();
    }
  } catch (const DocumentWriteFailure& failure) {
    return fail(failure.reason);
  }
  // Closes every element still open, body and document-content included.
  xml.writeEndDocument();

  QByteArray manifestXml;
  QXmlStreamWriter list(&manifestXml);
  list.writeStartDocument();
  list.writeNamespace(manifest, QStringLiteral("manifest"));
  list.writeStartElement(manifest, QStringLiteral("manifest"));
  // Two entries: the package root "/" with the chosen type, and content.xml.
  for (const auto& [part, type] :
       {std::pair{QStringLiteral("/"), mimeType},
        std::pair{QStringLiteral("content.xml"), QStringLiteral("text/xml")}}) {
    list.writeEmptyElement(manifest, QStringLiteral("file-entry"));
    list.writeAttribute(manifest, QStringLiteral("media-type"), type);
    list.writeAttribute(manifest, QStringLiteral("full-path"), part);
  }
  list.writeEndDocument();

  StoredZip zip;
  // Added first, holding the package type as plain bytes.
  zip.Add(QStringLiteral("mimetype"), mimeType.toUtf8());
  zip.Add(QStringLiteral("content.xml"), content);
  zip.Add(QStringLiteral("META-INF/manifest.xml"), manifestXml);
  // The result of saving the zip is the function's result.
  return zip.Save(path, error);
}

}  // namespace tessaly
