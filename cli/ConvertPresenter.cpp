/*
 * Reports one batch to the user, through calls made in a fixed order. Open runs before any work
 * and opens the report and the log. Started must come next, because it creates m_progress, which
 * FileDone, Call, Tick and Finished all write to. Those calls go to the progress display, and most
 * also go to the log. Finished prints the warnings and the summary, writes the report and settles
 * the exit status.
 */
#include "cli/ConvertPresenter.h"

#include <unistd.h>

#include <algorithm>

#include "cli/ConvertOptions.h"
#include "core/PrintableText.h"
#include "platform/SignalWatcher.h"

namespace tessaly {

namespace {

// Exit status when no office could convert; it replaces the tally's status but not a signal's.
constexpr int kNoOfficeStatus = 3;

}  // namespace

ConvertPresenter::ConvertPresenter() { m_clock.start(); }

bool ConvertPresenter::Open(const QString& reportPath, const QString& logPath,
                            const QString& commandLine, QString* error) {
  // The report is opened first, so if it fails the log is never opened.
  if (!reportPath.isEmpty() && !m_report.Open(reportPath, error)) return false;
  if (!logPath.isEmpty() && !m_log.Open(logPath, error)) return false;
  m_commandLine = commandLine;
  return true;
}

void ConvertPresenter::NoFilesIn(const QString& folder, const QStringList& patterns) {
  Print(stderr,
        QStringLiteral("%1: warning: no files matching %2 in %3\n")
            .arg(kConvertCommand, patterns.join(QStringLiteral(", ")), PrintableText(folder)));
}

void ConvertPresenter::Started(const QList<ConvertJob>& jobs) {
  m_log.Write(m_commandLine);
  // Quiet takes precedence over everything else. Otherwise a terminal on stderr gets a redrawn
  // bar, and a pipe or file gets one line per outcome.
  const ConvertProgress::Style style = m_settings.quiet          ? ConvertProgress::Style::Quiet
                                       : ::isatty(STDERR_FILENO) ? ConvertProgress::Style::Bar
                                                                 : ConvertProgress::Style::Lines;
  m_progress = std::make_unique<ConvertProgress>(stderr, style, static_cast<int>(jobs.size()));
  if (m_settings.verbose && m_settings.shard) {
    m_progress->Note(QStringLiteral("shard %1/%2: %3 files")
                         .arg(m_settings.shard->Index())
                         .arg(m_settings.shard->Count())
                         .arg(jobs.size()));
  }
  // Jobs already Done before the run (up to date) need no office, so only the others count toward
  // the offices wanted.
  m_pending = static_cast<int>(
      std::count_if(jobs.begin(), jobs.end(), [](const ConvertJob& job) { return !job.Done(); }));
}

void ConvertPresenter::RunnerChosen(const JobRunner& runner) {
  if (m_settings.verbose) m_progress->Note(runner.Description());
}

void ConvertPresenter::FileDone(const ConvertJob& job) {
  m_progress->FileDone(job);
  m_log.Write(ConvertProgress::OutcomeLine(job));
}

void ConvertPresenter::Call(const QString& line) {
  const QString shown = PrintableText(line);
  m_progress->Note(shown);
  m_log.Write(shown);
}

void ConvertPresenter::Tick() { m_progress->Tick(); }

void ConvertPresenter::Finished(const QList<ConvertJob>& jobs, const BatchEnd& end,
                                const JobRunner& runner) {
  // For example, with jobs = 4 and 2 pending, wanted is 2; if end.offices is 1, the warning says 1
  // instead of 2. When end.offices is 0 there is no warning, since the no-office message below
  // covers that case.
  const int wanted = std::min(m_settings.jobs, m_pending);
  if (end.offices > 0 && end.offices < wanted) {
    Print(stderr,
          QStringLiteral("%1: warning: converted with %2 office(s) at once instead of %3; the "
                         "other office profiles are in use\n")
              .arg(kConvertCommand)
              .arg(end.offices)
              .arg(wanted));
  }
  m_progress->Finish(end.tally, m_settings.skipExisting);
  m_log.Write(end.tally.SummaryLine(m_settings.skipExisting));
  if (end.signal) {
    Print(stderr, QStringLiteral("%1: stopped by %2; %3 files were not converted\n")
                      .arg(kConvertCommand, SignalWatcher::Name(end.signal))
                      .arg(end.tally.notTried));
  } else if (!end.noOffice.isEmpty()) {
    Print(stderr, QStringLiteral("%1: %2\n")
                      .arg(kConvertCommand, runner.Unavailable(end.noOffice, end.tally.notTried,
                                                               static_cast<int>(jobs.size()))));
  }

  // Each later rule overrides the earlier ones. A failed report write turns even status 3 into 1,
  // and a signal's 128 + N wins over all.
  m_status = end.tally.ExitStatus();
  if (!end.noOffice.isEmpty()) m_status = kNoOfficeStatus;
  QString error;
  if (m_report.IsOpen() &&
      !m_report.Write(jobs,
                      {m_settings.listPages, end.offices, end.signal, m_clock.nsecsElapsed() / 1e9,
                       m_settings.shard, end.via},
                      &error)) {
    Print(stderr, QStringLiteral("%1: %2\n").arg(kConvertCommand, PrintableText(error)));
    m_status = 1;
  }
  if (end.signal) m_status = SignalWatcher::ExitStatusFor(end.signal);
}

}  // namespace tessaly
