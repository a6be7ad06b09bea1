/*
 * Keeps one JSON record per page in a hidden folder beside it, under a hashed name, and reads it
 * back. Write fills a temporary file in the scratch folder, then either hard-links it into place,
 * which fails when a record is already there and so serves as a claim, or moves it over the old
 * record. Read parses at most 1 MiB and rejects a record that names no source. MadeFrom and
 * Complete compare the stored sizes and times with the files as they are now.
 */
#include "conversion/output/ResultRecord.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

#include "platform/FileSystem.h"
#include "platform/NativePath.h"
#include "platform/PathText.h"

namespace tessaly {

namespace {

QString RecordFolderOf(const QString& page) {
  return NativePath::Absolute(FolderOf(page)) + QStringLiteral("/.tessaly");
}

// A record is named by a hash of its page's name, which may be as long as a file name can be.
QString RecordPathOf(const QString& page) {
  const QByteArray hash =
      QCryptographicHash::hash(NativePath::Encode(FileNameOf(page)), QCryptographicHash::Sha1)
          .toHex();
  return RecordFolderOf(page) + u'/' + QString::fromLatin1(hash) + QStringLiteral(".json");
}

// `file` opened on `path` (kept bytes and all) with `flags`; false when it cannot be.
bool OpenNative(QFile& file, const QString& path, int flags, QIODevice::OpenMode mode) {
  // O_CLOEXEC keeps the descriptor out of child processes; the 0644 mode counts only when O_CREAT
  // makes the file.
  const int fd = ::open(NativePath::Encode(path).constData(), flags | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  // Once open, the QFile owns the descriptor and closes it; on failure it is closed here.
  if (file.open(fd, mode, QFileDevice::AutoCloseHandle)) return true;
  ::close(fd);
  return false;
}

}  // namespace

std::pair<qint64, qint64> ResultRecord::StampOf(const QString& path) {
  const std::optional<qint64> size = FileSystem::FileSize(path);
  const std::optional<QDateTime> modified = FileSystem::LastModified(path);
  // Both values are -1 when either fact is missing, which MadeFrom and Complete treat as no match.
  if (!size || !modified) return {-1, -1};
  return {*size, modified->toMSecsSinceEpoch()};
}

std::optional<ResultRecord> ResultRecord::Read(const QString& page) {
  QFile file;
  // Never waits: what stands under a record's name need not be a file.
  if (!OpenNative(file, RecordPathOf(page), O_RDONLY | O_NONBLOCK | O_NOCTTY, QIODevice::ReadOnly))
    return std::nullopt;
  // A record longer than 1 MiB is cut, fails to parse, and counts as none, as does any JSON that
  // is not an object.
  const QJsonDocument document = QJsonDocument::fromJson(file.read(1 << 20));
  if (!document.isObject()) return std::nullopt;
  const QJsonObject object = document.object();
  ResultRecord record;
  record.source = object[QStringLiteral("source")].toString();
  if (record.source.isEmpty()) return std::nullopt;
  record.options = object[QStringLiteral("options")].toString();
  // Missing numbers read as -1, so a record without them never passes MadeFrom or Complete.
  record.sourceSize = object[QStringLiteral("source_size")].toInteger(-1);
  record.sourceModified = object[QStringLiteral("source_modified")].toInteger(-1);
  for (const QJsonValue& name : object[QStringLiteral("pages")].toArray())
    record.pages << name.toString();
  record.size = object[QStringLiteral("size")].toInteger(-1);
  record.modified = object[QStringLiteral("modified")].toInteger(-1);
  const QJsonObject pictures = object[QStringLiteral("pictures")].toObject();
  for (auto it = pictures.begin(); it != pictures.end(); ++it)
    record.pictures.insert(it.key(), it.value().toInteger(-1));
  return record;
}

bool ResultRecord::Write(const QString& page, const QString& scratch, bool onlyIfNone) const {
  QJsonObject pictureSizes;
  for (auto it = pictures.begin(); it != pictures.end(); ++it)
    pictureSizes.insert(it.key(), it.value());
  const QJsonObject object{
      {QStringLiteral("page"), FileNameOf(page)},
      {QStringLiteral("source"), source},
      {QStringLiteral("options"), options},
      {QStringLiteral("source_size"), sourceSize},
      {QStringLiteral("source_modified"), sourceModified},
      {QStringLiteral("pages"), QJsonArray::fromStringList(pages)},
      {QStringLiteral("size"), size},
      {QStringLiteral("modified"), modified},
      {QStringLiteral("pictures"), pictureSizes},
  };
  // The temporary file must be on the same file system as the record folder for link and move to
  // work.
  if (!FileSystem::MakeFolders(RecordFolderOf(page))) return false;
  const QString temporary =
      scratch +
      QStringLiteral("/record-%1.json").arg(QRandomGenerator::global()->generate64(), 0, 16);
  const QByteArray from = NativePath::Encode(temporary);
  const QByteArray to = NativePath::Encode(RecordPathOf(page));
  const QByteArray text = QJsonDocument(object).toJson(QJsonDocument::Compact);
  QFile file;
  // Whole only when the file was made new (O_EXCL), every byte was written and it was flushed;
  // otherwise no record is put in place.
  const bool whole =
      OpenNative(file, temporary, O_WRONLY | O_CREAT | O_EXCL, QIODevice::WriteOnly) &&
      file.write(text) == text.size() && file.flush();
  file.close();
  if (!whole) {
    ::unlink(from.constData());
    return false;
  }
  bool written = false;
  if (onlyIfNone) {
    // A link is made only where nothing is: of two runs that claim at once, one wins.
    written = ::link(from.constData(), to.constData()) == 0;
    ::unlink(from.constData());
  } else {
    written = FileSystem::MoveIntoPlace(temporary, RecordPathOf(page));
    if (!written) ::unlink(from.constData());
  }
  return written;
}

bool ResultRecord::MadeFrom(const QString& sourcePath) const {
  const auto [sourceNowSize, sourceNowModified] = StampOf(sourcePath);
  // Size and millisecond time must both match: a source edited but kept at the same size still
  // differs by its time.
  return sourceNowSize >= 0 && sourceNowSize == sourceSize && sourceNowModified == sourceModified;
}

bool ResultRecord::Complete(const QString& page) const {
  // A claim (size -1) is never complete, and neither is a page whose size or time has changed
  // since it was written.
  if (size < 0 || StampOf(page) != std::pair{size, modified}) return false;
  const QString folder = NativePath::Absolute(FolderOf(page)) + u'/';
  for (auto it = pictures.begin(); it != pictures.end(); ++it) {
    // Pictures are matched by size only and looked up by name in the page's folder.
    if (StampOf(folder + it.key()).first != it.value()) return false;
  }
  return true;
}

}  // namespace tessaly
