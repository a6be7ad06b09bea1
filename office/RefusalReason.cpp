/*
 * Puts into words why the office refused a file, from the file's own bytes or from the office's
 * error code. OtherKind matches the first 16 bytes against signatures of other formats.
 * PackageFault opens the file as a zip and checks every entry's unpacked size against the limit.
 * It then parses the first XML parts present and stops at the first fault found. OfficeErrorCode
 * reads the class bits of a code.
 */
#include "office/RefusalReason.h"

#include <zip.h>

#include <QByteArray>
#include <QFile>
#include <QXmlStreamReader>
#include <array>
#include <cstring>

#include "platform/FileSystem.h"
#include "platform/NativePath.h"

namespace tessaly {

namespace {

struct Signature {
  QByteArrayView head;
  const char* kind;
};

// Kinds of files that are sometimes given a spreadsheet's name and never load as one.
const std::array<Signature, 5> kOtherKinds = {{
    {"%PDF-", "a PDF"},
    {"\x89PNG\r\n\x1a\n", "a PNG picture"},
    {"\xff\xd8\xff", "a JPEG picture"},
    {"GIF8", "a GIF picture"},
    {"\x1f\x8b", "a gzip archive"},
}};

// The parts of a package whose XML the office reads first.
const std::array<const char*, 5> kXmlParts = {
    {"content.xml", "styles.xml", "meta.xml", "settings.xml", "META-INF/manifest.xml"}};

// The whole of `name` in `package`; nothing when it cannot be read.
std::optional<QByteArray> ReadPart(zip_t* package, const char* name, qint64 size) {
  zip_file_t* part = zip_fopen(package, name, 0);
  if (!part) return std::nullopt;
  // The buffer is sized from the entry's stat; a short read or a read error gives nothing, and
  // that part's XML is then not checked.
  QByteArray data(size, Qt::Uninitialized);
  const zip_int64_t read = zip_fread(part, data.data(), static_cast<zip_uint64_t>(size));
  zip_fclose(part);
  if (read != size) return std::nullopt;
  return data;
}

// What is wrong with the XML of a part, in words; empty when nothing is.
QString XmlFault(const QByteArray& xml, const QString& name) {
  QXmlStreamReader reader(xml);
  while (!reader.atEnd()) {
    reader.readNext();
    // Checked before they are used: entities that expand to gigabytes, or read files.
    if (reader.tokenType() == QXmlStreamReader::DTD && !reader.entityDeclarations().isEmpty()) {
      return QStringLiteral(
                 "the document's XML declares entities of its own (%1), which a "
                 "spreadsheet never holds and the office does not read")
          .arg(name);
    }
  }
  // The loop also ends at the first error, so the line number is where parsing stopped.
  if (!reader.hasError()) return {};
  QString why = reader.errorString();
  // A trailing period is dropped so that the message can sit inside the parentheses.
  if (why.endsWith(u'.')) why.chop(1);
  return QStringLiteral("the document's XML is not well formed (%1, line %2: %3)")
      .arg(name, QString::number(reader.lineNumber()), why);
}

}  // namespace

QString RefusalReason::OtherKind(const QString& path) {
  QFile file;
  // A file that cannot be opened, or one shorter than a signature, matches nothing, so the load
  // goes ahead.
  if (!FileSystem::OpenFile(file, path, QIODevice::ReadOnly)) return {};
  const QByteArray head = file.read(16);
  for (const Signature& signature : kOtherKinds) {
    if (head.startsWith(signature.head))
      return QStringLiteral("it is %1, not a spreadsheet").arg(QLatin1String(signature.kind));
  }
  return {};
}

QString RefusalReason::PackageFault(const QString& path, qint64 largestPart) {
  int error = 0;
  // A file that libzip cannot open as a package yields no fault here.
  zip_t* package = zip_open(NativePath::Encode(path).constData(), ZIP_RDONLY, &error);
  if (!package) return {};
  QString fault;
  const zip_int64_t entries = zip_get_num_entries(package, 0);
  // Sizes are checked for every entry first, so XML parts are read only when no part was found
  // over the limit; with the default limit the message says 256 MB.
  for (zip_int64_t i = 0; i < entries && fault.isEmpty(); ++i) {
    zip_stat_t entry;
    zip_stat_init(&entry);
    if (zip_stat_index(package, static_cast<zip_uint64_t>(i), 0, &entry) != 0) continue;
    if ((entry.valid & ZIP_STAT_SIZE) && entry.size > static_cast<zip_uint64_t>(largestPart)) {
      fault = QStringLiteral("a part of the package (%1) is larger than %2 MB unpacked")
                  .arg(QString::fromUtf8(entry.name), QString::number(largestPart / (1024 * 1024)));
    }
  }
  for (const char* name : kXmlParts) {
    if (!fault.isEmpty()) break;
    zip_stat_t entry;
    zip_stat_init(&entry);
    // Missing parts, or ones without a known size, are skipped.
    if (zip_stat(package, name, 0, &entry) != 0 || !(entry.valid & ZIP_STAT_SIZE)) continue;
    const std::optional<QByteArray> xml = ReadPart(package, name, static_cast<qint64>(entry.size));
    if (xml) fault = XmlFault(*xml, QString::fromLatin1(name));
  }
  zip_discard(package);
  return fault;
}

QString RefusalReason::OfficeErrorCode(unsigned int code) {
  // The office's codes: an area (bits 13 and up), a class (bits 8 to 12) and a number.
  constexpr unsigned int kAreaIo = 0;
  // Bits 30 and up are masked off. For code 0x0311: area 0, class 3, so the file does not exist.
  const unsigned int area = (code & 0x3fffffff) >> 13;
  const unsigned int kind = (code >> 8) & 0x1f;
  switch (kind) {
    case 3:
      return QStringLiteral("the file does not exist");
    case 5:
      // Class 5 is worded only in the I/O area; elsewhere it tells nothing more.
      return area == kAreaIo ? QStringLiteral("the office was refused access to the file")
                             : QString();
    case 7:
      return QStringLiteral("the file is locked by another program");
    case 9:
      return QStringLiteral("there is no room left on the disk");
    case 11:
    case 15:
    case 17:
      return QStringLiteral(
          "its content cannot be read: it is damaged, or of another format "
          "than its name says");
    case 14:
      return QStringLiteral("it was written by a newer version of its format");
    default:
      break;
  }
  return {};
}

}  // namespace tessaly
