#include "cli/ConvertCommand.h"

#include <QElapsedTimer>

#include "cli/ConvertOptions.h"
#include "cli/ConvertReport.h"
#include "cli/ConvertRun.h"
#include "cli/RunLog.h"
#include "core/PrintableText.h"
#include "platform/SignalWatcher.h"

namespace tessaly {

namespace {

constexpr int kNoOfficeStatus = 3;

}  // namespace

int RunConvertCommand(const QStringList& arguments, const OfficeFactoryMaker& makeOffices) {
  QElapsedTimer clock;
  clock.start();
  // From here on, an ending signal stops the command in order instead of at once.
  SignalWatcher endingSignals;
  ConvertOptions options;
  ConvertReport report;
  RunLog log;
  try {
    const std::optional<ConvertOptions> parsed = ParseConvertOptions(arguments);
    if (!parsed) return 0;
    options = *parsed;
    QString error;
    // Opened now, so that a report or log that cannot be written stops the command before
    // any work.
    if (!options.jsonPath.isEmpty() && !report.Open(options.jsonPath, &error)) {
      throw UsageError{error};
    }
    if (!options.logPath.isEmpty() && !log.Open(options.logPath, &error)) throw UsageError{error};
  } catch (const UsageError& error) {
    Print(stderr, QStringLiteral("%1: %2\nTry '%1 --help' for more information.\n")
                      .arg(kConvertCommand, PrintableText(error.message)));
    return 2;
  } catch (const StoppedBySignal& stopped) {
    const int signal = SignalWatcher::Pending();
    Print(stderr, QStringLiteral("%1: stopped by %2 (%3); no file was converted\n")
                      .arg(kConvertCommand, SignalName(signal), PrintableText(stopped.what)));
    return SignalWatcher::ExitStatusFor(signal);
  }
  log.Write(PrintableText(QStringLiteral("%1 %2").arg(kConvertCommand, arguments.join(u' '))));
  // Records beside the results tell later runs what is up to date, and the shards of a
  // batch whose split pages are whose.
  OutputPlan plan({options.outFolder, options.flat, options.skipExisting,
                   options.skipExisting || options.shard.has_value(), options.pages.Key()});
  QList<ConvertJob> jobs = CollectJobs(options, plan);
  const BatchEnd end = RunJobs(jobs, options, plan, log, makeOffices);

  int status = JobTally::Of(jobs).ExitStatus();
  if (!end.noOffice.isEmpty()) status = kNoOfficeStatus;
  QString error;
  if (report.IsOpen() && !report.Write(jobs,
                                       {options.pages.splitSheets, end.offices, end.signal,
                                        clock.nsecsElapsed() / 1e9, options.shard},
                                       &error)) {
    Print(stderr, QStringLiteral("%1: %2\n").arg(kConvertCommand, PrintableText(error)));
    status = 1;
  }
  return end.signal ? SignalWatcher::ExitStatusFor(end.signal) : status;
}

}  // namespace tessaly
