/*
 * Chooses each source's result path and keeps the results and pages of different sources apart:
 * within one run through the m_results and m_pages maps under m_mutex, across runs through the
 * ResultRecord written beside each page. A page export calls ClaimPages, then UpToDate,
 * ClaimPagesAcrossRuns before writing, StillHolds after writing and Record once the pages are in
 * place. Records name a source by its batch key, found through m_keys, or by its own path when it
 * is not in the batch.
 */
#include "conversion/OutputPlan.h"

#include <QDir>
#include <algorithm>
#include <tuple>

#include "conversion/OutputNaming.h"
#include "conversion/OutputTree.h"
#include "conversion/ResultRecord.h"
#include "platform/NativePath.h"
#include "platform/PathText.h"

namespace tessaly {

// No output folder puts the result beside the source; a non-flat run with a location below the
// input mirrors the source tree under the folder; otherwise all results sit flat in the folder.
QString OutputPlan::ResultOf(const QString& source, const QString& below) const {
  if (m_rules.outFolder.isEmpty()) {
    return DeriveOutputPath(source, OutputChoice::SourceFolder, {});
  }
  if (!m_rules.flat && !below.isEmpty()) return MirroredOutputPath(m_rules.outFolder, below);
  return DeriveOutputPath(source, OutputChoice::ChosenFolder, m_rules.outFolder);
}

QString OutputPlan::ClaimResult(const QString& source, const QString& result) {
  // Paths compare cleaned, so "out//a.html" and "out/a.html" are one claim; the same source may
  // claim its result again.
  const QString key = QDir::cleanPath(result);
  if (key == QDir::cleanPath(source))
    return QStringLiteral("its result would replace the file itself");
  std::lock_guard lock(m_mutex);
  const QString holder = m_results.value(key);
  if (!holder.isEmpty() && holder != source) {
    return QStringLiteral("its result %1 is also the result of %2").arg(result, holder);
  }
  m_results.insert(key, source);
  return {};
}

// All pages are checked before any is claimed, so a refusal leaves this source holding none of
// them.
QString OutputPlan::ClaimPages(const QString& source, const QStringList& pages) {
  std::lock_guard lock(m_mutex);
  for (const QString& page : pages) {
    const QString holder = m_pages.value(QDir::cleanPath(page));
    if (!holder.isEmpty() && holder != source) {
      return QStringLiteral("its page %1 is also a page of %2").arg(page, holder);
    }
  }
  for (const QString& page : pages) m_pages.insert(QDir::cleanPath(page), source);
  return {};
}

// m_batch maps each key to its source path and m_keys the reverse, for naming sources in records.
void OutputPlan::SetBatch(const QHash<QString, QString>& sources) {
  m_batch = sources;
  m_keys.clear();
  for (auto it = sources.begin(); it != sources.end(); ++it) m_keys.insert(it.value(), it.key());
}

bool OutputPlan::UpToDate(const QString& source, const QStringList& results) const {
  // Up to date only when every result has a record naming this source's key, the same options and
  // the same list of page file names, made from the source as it is now and still complete; pages
  // from a different sheet choice fail on the names.
  if (!m_rules.skipExisting || !m_rules.keepRecords || results.isEmpty()) return false;
  QStringList names;
  for (const QString& result : results) names << FileNameOf(result);
  const QString key = m_keys.value(source, source);
  return std::all_of(results.begin(), results.end(), [&](const QString& result) {
    const std::optional<ResultRecord> record = ResultRecord::Read(result);
    return record && record->source == key && record->options == m_rules.pageOptions &&
           record->pages == names && record->MadeFrom(source) && record->Complete(result);
  });
}

QString OutputPlan::ClaimPagesAcrossRuns(const QString& source, const QStringList& pages,
                                         const QString& scratch) {
  if (!m_rules.keepRecords) return {};
  const QString key = m_keys.value(source, source);
  ResultRecord claim;
  claim.source = key;
  claim.options = m_rules.pageOptions;
  std::tie(claim.sourceSize, claim.sourceModified) = ResultRecord::StampOf(source);
  for (const QString& page : pages) claim.pages << FileNameOf(page);
  for (const QString& page : pages) {
    // Twice at most: a claim another run put there between the look and the claim is
    // looked at again.
    for (int attempt = 0;; ++attempt) {
      const std::optional<ResultRecord> record = ResultRecord::Read(page);
      // A record of another key wins only when that key's source is in this batch and the record
      // was made from it; any other record is overwritten.
      if (record && record->source != key) {
        const QString holder = m_batch.value(record->source);
        if (!holder.isEmpty() && record->MadeFrom(holder)) {
          return QStringLiteral("its page %1 is also a page of %2").arg(page, holder);
        }
      }
      // A failed write is tried once more after the page's record is read again; a second failure
      // refuses the source.
      if (claim.Write(page, scratch, !record)) break;
      if (attempt == 1) return QStringLiteral("cannot note the page %1 as its own").arg(page);
    }
  }
  return {};
}

// Checked after the pages are written: a record of another key now on a page means another run
// claimed it meanwhile, named by its batch path or else by its key.
QString OutputPlan::StillHolds(const QString& source, const QStringList& pages) const {
  if (!m_rules.keepRecords) return {};
  const QString key = m_keys.value(source, source);
  for (const QString& page : pages) {
    const std::optional<ResultRecord> record = ResultRecord::Read(page);
    if (record && record->source != key) {
      return QStringLiteral("its page %1 is also a page of %2")
          .arg(page, m_batch.value(record->source, record->source));
    }
  }
  return {};
}

// Each page gets a copy of the shared record with its own size and time and the sizes of the
// pictures listed for it, read from the page's folder.
void OutputPlan::Record(const QString& source, const QStringList& pages,
                        const QHash<QString, QStringList>& pictures, const QString& scratch) const {
  if (!m_rules.keepRecords) return;
  ResultRecord record;
  record.source = m_keys.value(source, source);
  record.options = m_rules.pageOptions;
  std::tie(record.sourceSize, record.sourceModified) = ResultRecord::StampOf(source);
  for (const QString& page : pages) record.pages << FileNameOf(page);
  for (const QString& page : pages) {
    ResultRecord written = record;
    std::tie(written.size, written.modified) = ResultRecord::StampOf(page);
    const QString folder = NativePath::Absolute(FolderOf(page)) + u'/';
    for (const QString& picture : pictures.value(page))
      written.pictures.insert(picture, ResultRecord::StampOf(folder + picture).first);
    // A page without its record is only converted again.
    written.Write(page, scratch);
  }
}

}  // namespace tessaly
