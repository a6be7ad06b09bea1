#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <mutex>

namespace tessaly {

/// Where the results of one batch go and whether each may be written, for every front
/// end: the window's run asks it before each save, the command line before and during its
/// batch. Results are named by one rule (OutputNaming: the source's name with "html" for
/// its extension), beside the source or in the output folder, where a folder's tree may be
/// mirrored. No two sources of a batch write one result, and none writes over its source.
/// Safe to use from several threads.
class OutputPlan {
 public:
  struct Rules {
    /// Empty: each result beside its source.
    QString outFolder;
    /// With `outFolder`: every result in it, no tree mirrored.
    bool flat = false;
    /// Results that are up to date are left as they are. Needs `keepRecords`: a result
    /// is up to date when its record says it is complete and was made from the source as
    /// it is now, with these page options.
    bool skipExisting = false;
    /// A record beside every page written (ResultRecord). Runs that share a batch, such as
    /// its shards, then also see each other's split pages.
    bool keepRecords = false;
    /// What the pages hold (PageOptions::Key), as the records note it.
    QString pageOptions;
  };

  OutputPlan() = default;
  explicit OutputPlan(Rules rules) : m_rules(std::move(rules)) {}

  const Rules& GetRules() const { return m_rules; }

  /// Why a result is never written at `result`, which exists and is no regular file (nor a
  /// link to one): "its result RESULT is a character device, not a file, and is never
  /// replaced". Empty when it may be written.
  static QString NoFileAt(const QString& result);

  /// The result of `source`. `below` is its path below the folder it was found in, when
  /// that folder's tree is mirrored under the output folder; empty when it was named
  /// itself (then its result lands in the output folder).
  QString ResultOf(const QString& source, const QString& below = {}) const;

  /// Takes `result` for `source` in this batch. Returns an empty text when `source` may
  /// write it, else why not: "its result would replace the file itself", "its result
  /// RESULT is a FIFO, not a file, and is never replaced" (a folder, a device, a socket: see
  /// NoFileAt), or "its result RESULT is also the result of OTHER" when another source of
  /// the batch holds it.
  QString ClaimResult(const QString& source, const QString& result);
  /// The source that holds `result` in this batch; empty when none does.
  QString HolderOf(const QString& result) const;
  /// Gives `result` to `source`: the source that held it failed and wrote nothing.
  void PassResult(const QString& result, const QString& source);
  /// Takes every page of `pages` for `source`, or none: returns an empty text, why a page
  /// is never written (NoFileAt), or "its page PAGE is also a page of OTHER" for the first
  /// page another source of the batch holds.
  QString ClaimPages(const QString& source, const QStringList& pages);

  /// Every source of the batch by its key (ConvertJob::key), also those that other runs
  /// of the batch (shards) convert. Records name sources by these keys.
  void SetBatch(const QHash<QString, QString>& sources);
  /// One more source of the batch, with its key (a batch that comes file by file).
  void AddSource(const QString& key, const QString& source);

  /// Whether `results` of `source` need not be written again (Rules::skipExisting).
  bool UpToDate(const QString& source, const QStringList& results) const;

  /// With records: claims `pages` for `source` against the other runs of the batch too,
  /// by claim records put beside them through `scratch` (a private folder beside them).
  /// Returns an empty text, or why not, as ClaimPages. A page whose record names another
  /// source of the batch, unchanged since it made the page, is that source's.
  QString ClaimPagesAcrossRuns(const QString& source, const QStringList& pages,
                               const QString& scratch);
  /// With records: whether the claims of `pages` are still `source`'s, just before they are
  /// put in place; as ClaimPagesAcrossRuns.
  QString StillHolds(const QString& source, const QStringList& pages) const;
  /// With records: notes `pages` as written by `source`, each with its pictures.
  void Record(const QString& source, const QStringList& pages,
              const QHash<QString, QStringList>& pictures, const QString& scratch) const;

 private:
  Rules m_rules;
  mutable std::mutex m_mutex;
  // The results and the split pages claimed in this batch, by cleaned path, with their
  // sources. Apart: the result of a split file names no page it writes.
  QHash<QString, QString> m_results;
  QHash<QString, QString> m_pages;
  // The batch's sources by key, and their keys by path; under m_mutex.
  QHash<QString, QString> m_batch;
  QHash<QString, QString> m_keys;
  // The folders the keys of a batch that comes file by file are below; under m_mutex.
  QSet<QString> m_roots;
  QString KeyOf(const QString& source) const;
  QString SourceOf(const QString& key) const;
};

}  // namespace tessaly
