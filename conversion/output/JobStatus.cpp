/*
 * Counts a batch's jobs by status and names statuses for reports. A job still Pending when the
 * batch is tallied counts as not tried, so it keeps ExitStatus at 1.
 */
#include "conversion/output/JobStatus.h"

namespace tessaly {

void ConvertJob::Fail(const QString& why) {
  status = JobStatus::Failed;
  error = why;
}

// Every status adds one to one count. For example, jobs that are Converted, Failed, Pending and
// NeverTried give 1 converted, 1 failed and 2 not tried.
JobTally JobTally::Of(const QList<ConvertJob>& jobs) {
  JobTally tally;
  for (const ConvertJob& job : jobs) {
    switch (job.status) {
      case JobStatus::Converted:
        ++tally.converted;
        break;
      case JobStatus::UpToDate:
        ++tally.upToDate;
        break;
      case JobStatus::Failed:
        ++tally.failed;
        break;
      case JobStatus::Pending:
      case JobStatus::NeverTried:
        ++tally.notTried;
        break;
    }
  }
  return tally;
}

QString JobTally::SummaryLine(bool showUpToDate) const {
  // Without showUpToDate, up-to-date and never-tried files appear in neither count of the line.
  return showUpToDate ? QStringLiteral("%1 converted, %2 skipped, %3 failed")
                            .arg(converted)
                            .arg(upToDate)
                            .arg(failed)
                      : QStringLiteral("%1 converted, %2 failed").arg(converted).arg(failed);
}

QString ReportName(JobStatus status) {
  switch (status) {
    case JobStatus::Converted:
      return QStringLiteral("converted");
    case JobStatus::Failed:
      return QStringLiteral("failed");
    case JobStatus::UpToDate:
    case JobStatus::NeverTried:
    case JobStatus::Pending:
      // The break falls through to "skipped", the one name shared by up-to-date, never-tried and
      // pending jobs.
      break;
  }
  return QStringLiteral("skipped");
}

QString NotTriedBecause(const QString& why) { return QStringLiteral("not converted: ") + why; }

}  // namespace tessaly
