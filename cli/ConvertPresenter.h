#pragma once

#include <QElapsedTimer>
#include <QString>
#include <memory>
#include <optional>

#include "cli/ConvertProgress.h"
#include "cli/ConvertReport.h"
#include "cli/Shard.h"
#include "conversion/batch/BatchConversion.h"
#include "core/TimeStampedLog.h"

namespace tessaly {

/// What `tessaly convert` tells of its batch: every file's outcome and the summary on
/// standard error (ConvertProgress), the same lines in the --log, the --json report, and
/// the exit status.
class ConvertPresenter : public BatchObserver {
 public:
  /// What the options ask to be told.
  struct Settings {
    bool quiet = false;
    bool verbose = false;
    bool skipExisting = false;
    /// Each file's pages in the report (--split-sheets).
    bool listPages = false;
    std::optional<Shard> shard;
    /// How many offices were asked for at once.
    int jobs = 1;
  };

  /// The run's seconds count from here.
  ConvertPresenter();

  void Configure(Settings settings) { m_settings = std::move(settings); }
  /// Opens the report and the log where they are asked for (an empty path: none), before
  /// any work, so that one that cannot be written stops the command first; the log then
  /// begins with `commandLine`. Returns false and sets `error` when one cannot be written.
  bool Open(const QString& reportPath, const QString& logPath, const QString& commandLine,
            QString* error);

  /// The command's exit status, once the batch has Finished: 0 when every file was
  /// converted or up to date, 1 when any failed or the report could not be written, 3 when
  /// nothing could convert, 128 + N when stopped by signal N.
  int ExitStatus() const { return m_status; }

  void NoFilesIn(const QString& folder, const QStringList& patterns) override;
  void Started(const QList<ConvertJob>& jobs) override;
  void RunnerChosen(const JobRunner& runner) override;
  void FileDone(const ConvertJob& job) override;
  void Call(const QString& line) override;
  void Tick() override;
  void Finished(const QList<ConvertJob>& jobs, const BatchEnd& end,
                const JobRunner& runner) override;

 private:
  QElapsedTimer m_clock;
  Settings m_settings;
  ConvertReport m_report;
  TimeStampedLog m_log;
  QString m_commandLine;
  std::unique_ptr<ConvertProgress> m_progress;
  int m_pending = 0;
  int m_status = 0;
};

}  // namespace tessaly
