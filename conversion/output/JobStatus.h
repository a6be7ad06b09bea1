#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace tessaly {

/// How one file of a batch ended. Every front end tells it from this alone: the summary
/// line, the report, the log and the exit status.
enum class JobStatus {
  /// Not yet done: still queued, or under way.
  Pending,
  Converted,
  /// Its results were already there, complete and made the same way (--skip-existing).
  UpToDate,
  Failed,
  /// No office ever took it: none could be started, or the batch was stopped first. Why
  /// is in the job's error.
  NeverTried,
};

/// One file of a batch and, once it is done, how it went.
struct ConvertJob {
  QString source;
  QString output;
  /// The source as the batch knows it wherever it runs: its path below the folder it was
  /// found in, or as it was named. Shards choose by it and result records name it.
  QString key;
  JobStatus status = JobStatus::Pending;
  /// The pages written (or found up to date): the output, or one per sheet when split.
  QStringList pages;
  /// Why it failed or was never tried; empty otherwise.
  QString error;
  /// Another source of the batch that comes first writes the same result: this one is
  /// converted only if that one fails (and so writes nothing), else it fails naming it.
  /// Empty when the result is this source's own.
  QString resultHeldBy;
  double seconds = 0;

  bool Done() const { return status != JobStatus::Pending; }
  /// Failed with `why`.
  void Fail(const QString& why);
};

/// The counts of a batch by status, and what follows from them.
struct JobTally {
  int converted = 0;
  int upToDate = 0;
  int failed = 0;
  /// Never tried, or still pending when the batch ended.
  int notTried = 0;

  static JobTally Of(const QList<ConvertJob>& jobs);

  /// "N converted, M failed"; with `showUpToDate`, "N converted, S skipped, M failed".
  QString SummaryLine(bool showUpToDate) const;
  /// The files the report calls "skipped": up to date, and never tried.
  int Skipped() const { return upToDate + notTried; }
  /// 0 when every file was converted or up to date, else 1.
  int ExitStatus() const { return failed == 0 && notTried == 0 ? 0 : 1; }
};

/// The name a report gives the status: "converted", "failed", or "skipped" for a file that
/// was up to date or never tried.
QString ReportName(JobStatus status);

/// The reason a job never tried is given: "not converted: " and `why`.
QString NotTriedBecause(const QString& why);

}  // namespace tessaly
