/*
 * Keeps a small JSON record beside each written page of what the page was made from and what was
 * written. The record holds the source path with its size and modification time, the options text,
 * the pages, the page's own stamp and the size of each picture. Read and Write find the record
 * through RecordPathOf in a hidden .tessaly folder next to the page. MadeFrom tells whether the
 * source is still as recorded, and Complete whether the page and its pictures still are. Stamps
 * are (size, milliseconds since the epoch) pairs from StampOf, with -1 for anything that is not a
 * file.
 */
#include "conversion/ResultRecord.h"

#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <cstdio>

namespace tessaly {

namespace {

// A record is named by a hash of its page's name, which may be as long as a file name can be.
QString RecordPathOf(const QString& page) {
  const QFileInfo info(page);
  const QByteArray hash =
      QCryptographicHash::hash(info.fileName().toUtf8(), QCryptographicHash::Sha1).toHex();
  // For "/out/report.html" the record is "/out/.tessaly/" followed by the 40 hex digits of the
  // SHA-1 of "report.html" and ".json", a name of fixed length.
  return info.absolutePath() + QStringLiteral("/.tessaly/") + QString::fromLatin1(hash) +
         QStringLiteral(".json");
}

}  // namespace

std::pair<qint64, qint64> ResultRecord::StampOf(const QString& path) {
  const QFileInfo info(path);
  // A missing path or a folder stamps as (-1, -1).
  if (!info.isFile()) return {-1, -1};
  return {info.size(), info.lastModified().toMSecsSinceEpoch()};
}

std::optional<ResultRecord> ResultRecord::Read(const QString& page) {
  QFile file(RecordPathOf(page));
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  // At most 1 MiB is read. A longer record is parsed cut short.
  const QJsonDocument document = QJsonDocument::fromJson(file.read(1 << 20));
  if (!document.isObject()) return std::nullopt;
  const QJsonObject object = document.object();
  ResultRecord record;
  record.source = object[QStringLiteral("source")].toString();
  // A record without a source counts as none.
  if (record.source.isEmpty()) return std::nullopt;
  record.options = object[QStringLiteral("options")].toString();
  // A missing source size reads as -1, which MadeFrom never matches, and a missing page size reads
  // as -1, which makes Complete false.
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

// Writes the record whole into `scratch` first and then moves it into place with one rename or
// link, so `scratch` must be on the same file system as the page. With onlyIfNone the record is
// placed only where none exists yet. Any failure, including losing that claim, returns false and
// removes the scratch file.
bool ResultRecord::Write(const QString& page, const QString& scratch, bool onlyIfNone) const {
  QJsonObject pictureSizes;
  for (auto it = pictures.begin(); it != pictures.end(); ++it)
    pictureSizes.insert(it.key(), it.value());
  const QJsonObject object{
      {QStringLiteral("page"), QFileInfo(page).fileName()},
      {QStringLiteral("source"), source},
      {QStringLiteral("options"), options},
      {QStringLiteral("source_size"), sourceSize},
      {QStringLiteral("source_modified"), sourceModified},
      {QStringLiteral("pages"), QJsonArray::fromStringList(pages)},
      {QStringLiteral("size"), size},
      {QStringLiteral("modified"), modified},
      {QStringLiteral("pictures"), pictureSizes},
  };
  const QString path = RecordPathOf(page);
  if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
  const QString temporary =
      scratch +
      QStringLiteral("/record-%1.json").arg(QRandomGenerator::global()->generate64(), 0, 16);
  QFile file(temporary);
  const QByteArray text = QJsonDocument(object).toJson(QJsonDocument::Compact);
  if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.flush()) {
    file.remove();
    return false;
  }
  file.close();
  const QByteArray from = QFile::encodeName(temporary);
  const QByteArray to = QFile::encodeName(path);
  bool written = false;
  if (onlyIfNone) {
    // A link is made only where nothing is: of two runs that claim at once, one wins.
    written = ::link(from.constData(), to.constData()) == 0;
    ::unlink(from.constData());
  } else {
    // rename replaces any existing record in one step.
    written = ::rename(from.constData(), to.constData()) == 0;
    if (!written) ::unlink(from.constData());
  }
  return written;
}

bool ResultRecord::MadeFrom(const QString& sourcePath) const {
  const auto [sourceNowSize, sourceNowModified] = StampOf(sourcePath);
  return sourceNowSize >= 0 && sourceNowSize == sourceSize && sourceNowModified == sourceModified;
}

bool ResultRecord::Complete(const QString& page) const {
  // The page must still have its recorded size and modification time. Each picture must still have
  // its recorded size; picture times are not kept.
  if (size < 0 || StampOf(page) != std::pair{size, modified}) return false;
  const QString folder = QFileInfo(page).absolutePath() + u'/';
  for (auto it = pictures.begin(); it != pictures.end(); ++it) {
    if (StampOf(folder + it.key()).first != it.value()) return false;
  }
  return true;
}

}  // namespace tessaly
