/*
 * Decides where each source's results go and keeps two sources from sharing one result or page.
 * Within a run it does this through m_results and m_pages, keyed by cleaned paths and guarded by
 * m_mutex. Across runs it uses the result records written for each page. The batch maps turn
 * sources into keys and back; UpToDate reads records to allow skipping; ClaimPagesAcrossRuns,
 * StillHolds and Record read and write records, and do nothing unless records are kept.
 */
#include "conversion/output/OutputPlan.h"

#include <QDir>
#include <algorithm>
#include <tuple>

#include "conversion/output/OutputNaming.h"
#include "conversion/output/OutputTree.h"
#include "conversion/output/ResultRecord.h"
#include "platform/FileSystem.h"
#include "platform/NativePath.h"
#include "platform/PathText.h"

namespace tessaly {

QString OutputPlan::NoFileAt(const QString& result) {
  // An empty answer lets the claim go on; any other answer is the text of what is at the path,
  // quoted in the refusal.
  const QString there = FileSystem::NoFileAt(result);
  if (there.isEmpty()) return {};
  return QStringLiteral("its result %1 is %2, not a file, and is never replaced")
      .arg(result, there);
}

QString OutputPlan::ResultOf(const QString& source, const QString& below) const {
  // Without an output folder the result sits beside its source. With one, a source found below a
  // folder keeps its path below that folder unless flat, and otherwise goes straight into the
  // folder.
  if (m_rules.outFolder.isEmpty()) {
    return DeriveOutputPath(source, OutputChoice::SourceFolder, {});
  }
  if (!m_rules.flat && !below.isEmpty()) return MirroredOutputPath(m_rules.outFolder, below);
  return DeriveOutputPath(source, OutputChoice::ChosenFolder, m_rules.outFolder);
}

QString OutputPlan::ClaimResult(const QString& source, const QString& result) {
  const QString key = QDir::cleanPath(result);
  if (key == QDir::cleanPath(source))
    return QStringLiteral("its result would replace the file itself");
  if (const QString there = NoFileAt(result); !there.isEmpty()) return there;
  std::lock_guard lock(m_mutex);
  const QString holder = m_results.value(key);
  // The same source claiming again is accepted, so a repeated claim is harmless. Another holder is
  // refused, and the map keeps the first.
  if (!holder.isEmpty() && holder != source) {
    return QStringLiteral("its result %1 is also the result of %2").arg(result, holder);
  }
  m_results.insert(key, source);
  return {};
}

QString OutputPlan::HolderOf(const QString& result) const {
  std::lock_guard lock(m_mutex);
  return m_results.value(QDir::cleanPath(result));
}

void OutputPlan::PassResult(const QString& result, const QString& source) {
  std::lock_guard lock(m_mutex);
  // Unlike ClaimResult, this checks nothing and replaces any holder.
  m_results.insert(QDir::cleanPath(result), source);
}

QString OutputPlan::ClaimPages(const QString& source, const QStringList& pages) {
  // Every page is checked on disk, and then against the map, before any is inserted, so a refused
  // claim reserves none of its pages.
  for (const QString& page : pages) {
    if (const QString there = NoFileAt(page); !there.isEmpty()) return there;
  }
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

void OutputPlan::SetBatch(const QHash<QString, QString>& sources) {
  std::lock_guard lock(m_mutex);
  m_batch = sources;
  m_keys.clear();
  // m_keys maps each source back to its key; when two keys share a source, the last one the hash
  // visits wins.
  for (auto it = sources.begin(); it != sources.end(); ++it) m_keys.insert(it.value(), it.key());
}

void OutputPlan::AddSource(const QString& key, const QString& source) {
  std::lock_guard lock(m_mutex);
  m_batch.insert(key, source);
  m_keys.insert(source, key);
  // A key is the source's path below the folder it was found in: that folder holds the
  // batch's other sources under their keys too.
  const QString below = u'/' + key;
  // Key "sub/a.ods" with source "/data/in/sub/a.ods" adds the root "/data/in". A source whose path
  // does not end in its key adds no root.
  if (source.endsWith(below)) m_roots.insert(source.chopped(below.size()));
}

QString OutputPlan::KeyOf(const QString& source) const {
  std::lock_guard lock(m_mutex);
  // A source not in the batch is its own key.
  return m_keys.value(source, source);
}

QString OutputPlan::SourceOf(const QString& key) const {
  std::lock_guard lock(m_mutex);
  if (const auto known = m_batch.find(key); known != m_batch.end()) return known.value();
  // A source this batch has not sent yet (another shard's), where its folder has it.
  for (const QString& root : m_roots) {
    const QString source = root + u'/' + key;
    // Roots are tried in turn, and the first that holds an existing file under the key answers.
    if (FileSystem::IsExistingFile(source)) return source;
  }
  return {};
}

bool OutputPlan::UpToDate(const QString& source, const QStringList& results) const {
  // Skipping needs both options and at least one result. Then every result's record must name this
  // key, the same page options and the same page file names in order, be made from the source, and
  // be complete.
  if (!m_rules.skipExisting || !m_rules.keepRecords || results.isEmpty()) return false;
  QStringList names;
  for (const QString& result : results) names << FileNameOf(result);
  const QString key = KeyOf(source);
  return std::all_of(results.begin(), results.end(), [&](const QString& result) {
    const std::optional<ResultRecord> record = ResultRecord::Read(result);
    return record && record->source == key && record->options == m_rules.pageOptions &&
           record->pages == names && record->MadeFrom(source) && record->Complete(result);
  });
}

QString OutputPlan::ClaimPagesAcrossRuns(const QString& source, const QStringList& pages,
                                         const QString& scratch) {
  if (!m_rules.keepRecords) return {};
  const QString key = KeyOf(source);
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
      // A record of another key blocks the claim only when that key still leads to a source the
      // record was made from. A record whose source is unknown or changed does not block, and is
      // written over.
      if (record && record->source != key) {
        const QString holder = SourceOf(record->source);
        if (!holder.isEmpty() && record->MadeFrom(holder)) {
          return QStringLiteral("its page %1 is also a page of %2").arg(page, holder);
        }
      }
      // Write is told whether a record was found. When it fails, the page is read again; a second
      // failure refuses the claim.
      if (claim.Write(page, scratch, !record)) break;
      if (attempt == 1) return QStringLiteral("cannot note the page %1 as its own").arg(page);
    }
  }
  return {};
}

QString OutputPlan::StillHolds(const QString& source, const QStringList& pages) const {
  if (!m_rules.keepRecords) return {};
  const QString key = KeyOf(source);
  for (const QString& page : pages) {
    const std::optional<ResultRecord> record = ResultRecord::Read(page);
    if (record && record->source != key) {
      return QStringLiteral("its page %1 is also a page of %2")
          .arg(page,
               SourceOf(record->source).isEmpty() ? record->source : SourceOf(record->source));
    }
  }
  return {};
}

void OutputPlan::Record(const QString& source, const QStringList& pages,
                        const QHash<QString, QStringList>& pictures, const QString& scratch) const {
  if (!m_rules.keepRecords) return;
  ResultRecord record;
  record.source = KeyOf(source);
  record.options = m_rules.pageOptions;
  std::tie(record.sourceSize, record.sourceModified) = ResultRecord::StampOf(source);
  for (const QString& page : pages) record.pages << FileNameOf(page);
  // Each page's record gets its own stamp, and its pictures are stamped from the page's folder,
  // keeping only the first element of StampOf.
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
