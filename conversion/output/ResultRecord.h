#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>

namespace tessaly {

/// What the command line notes beside a page it writes, in the hidden folder ".tessaly" of
/// the page's folder: which source made it (as its batch names it), with which page
/// options, from the source as it was then, and the page and its pictures as written. A
/// later run reads it to tell whether the page is complete and up to date, and whose page
/// it is while a batch is spread over several runs. A record without a page written yet is
/// a claim: the page is being made.
struct ResultRecord {
  /// The source as its batch names it (ConvertJob::key).
  QString source;
  /// The page options the page was made with (PageOptions::Key).
  QString options;
  /// The source's size and time of last change when it was converted.
  qint64 sourceSize = -1;
  qint64 sourceModified = -1;
  /// The names of all the pages made from the source (one unless split).
  QStringList pages;
  /// The page's size and time of last change as written; -1 in a claim.
  qint64 size = -1;
  qint64 modified = -1;
  /// The page's pictures by name, with their sizes.
  QHash<QString, qint64> pictures;

  /// The record of `page`, when there is a readable one.
  static std::optional<ResultRecord> Read(const QString& page);
  /// Puts the record of `page` in place whole, by way of `scratch`, a private folder on the
  /// same file system. With `onlyIfNone`, only when `page` has no record yet: false then
  /// means another run put one there first. False also when it cannot be written.
  bool Write(const QString& page, const QString& scratch, bool onlyIfNone = false) const;

  /// Whether `source` is, in size and time of last change, the file this record was made
  /// from.
  bool MadeFrom(const QString& sourcePath) const;
  /// Whether `page` and its pictures are there as they were written.
  bool Complete(const QString& page) const;

  /// The size and time of last change (ms since the epoch) of `path`; -1 when it is none.
  static std::pair<qint64, qint64> StampOf(const QString& path);
};

}  // namespace tessaly
