/*
 * Writes the --json report of a batch. Open checks once, before any work, that a file can be saved
 * at the path, and keeps that path. Write later builds one JSON object from the jobs and the batch
 * facts and saves it to that path. Write relies on the path that a successful Open stored.
 */
#include "cli/ConvertReport.h"

#include <sys/resource.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include "platform/SignalWatcher.h"

namespace tessaly {

bool ConvertReport::Open(const QString& path, QString* error) {
  // Trying is the only sure test; the trial file beside the report goes again at once.
  QSaveFile trial(path);
  if (!trial.open(QIODevice::WriteOnly)) {
    *error = QStringLiteral("cannot write the report %1: %2").arg(path, trial.errorString());
    return false;
  }
  trial.cancelWriting();
  // The path is kept only after a successful trial, so IsOpen stays false when Open fails.
  m_path = path;
  return true;
}

bool ConvertReport::Write(const QList<ConvertJob>& jobs, const Batch& batch, QString* error) const {
  QJsonArray files;
  for (const ConvertJob& job : jobs) {
    // An error is written only for jobs that ended without a result; for converted or up-to-date
    // jobs "error" is JSON null even when job.error holds text.
    const bool told = job.status == JobStatus::Failed || job.status == JobStatus::NeverTried ||
                      job.status == JobStatus::Pending;
    QJsonObject entry{
        {QStringLiteral("source"), job.source},
        {QStringLiteral("output"), job.output},
        {QStringLiteral("status"), ReportName(job.status)},
        {QStringLiteral("error"), told ? QJsonValue(job.error) : QJsonValue()},
        {QStringLiteral("seconds"), job.seconds},
    };
    if (batch.listPages)
      entry.insert(QStringLiteral("pages"), QJsonArray::fromStringList(job.pages));
    files.append(entry);
  }
  const JobTally tally = JobTally::Of(jobs);
  // RUSAGE_SELF counts this process alone, so memory used by child processes is not part of the
  // peak.
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  QJsonObject report{
      {QStringLiteral("files"), files},
      {QStringLiteral("converted"), tally.converted},
      {QStringLiteral("failed"), tally.failed},
      {QStringLiteral("skipped"), tally.Skipped()},
      {QStringLiteral("jobs"), batch.offices},
      {QStringLiteral("stopped_by"),
       batch.signal ? QJsonValue(SignalWatcher::Name(batch.signal)) : QJsonValue()},
      {QStringLiteral("seconds"), batch.seconds},
      {QStringLiteral("peak_memory_kib"), static_cast<qint64>(usage.ru_maxrss)},
  };
  // The shard is written as index over count, as in "2/5", and the key is absent when the batch
  // was not sharded.
  if (batch.shard) {
    report.insert(QStringLiteral("shard"),
                  QStringLiteral("%1/%2").arg(batch.shard->Index()).arg(batch.shard->Count()));
  }
  const QByteArray text = QJsonDocument(report).toJson();
  QSaveFile file(m_path);
  // A failed open, a short write or a failed commit all end here; without a commit, QSaveFile
  // drops its temporary file, so the report already at the path is left as it was.
  if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
    *error = QStringLiteral("cannot write the report %1: %2").arg(m_path, file.errorString());
    return false;
  }
  return true;
}

}  // namespace tessaly
