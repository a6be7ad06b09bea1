/*
 * Turns the shared office options of the command line into OfficeOptions, and those into
 * ConversionLimits. OfficeOptionSet builds the four options once, with help texts that show the
 * real defaults. Read checks each value through WholeNumberOption and writes only the options that
 * were given, except jobs, which always gets a value. Limits then lays the values over
 * ConversionLimits::Defaults for a given number of offices.
 */
#include "conversion/office-work/OfficeOptions.h"

#include <QThread>
#include <algorithm>

namespace tessaly {

int WholeNumberOption(const QString& text, const QString& option, int minimum) {
  bool ok = false;
  // toInt fails on text, fractions and values beyond int. For example, "--jobs 0" with minimum 1
  // raises '--jobs needs a whole number of at least 1, not "0"'.
  const int value = text.toInt(&ok);
  if (!ok || value < minimum) {
    throw UsageError{QStringLiteral("--%1 needs a whole number of at least %2, not \"%3\"")
                         .arg(option)
                         .arg(minimum)
                         .arg(text)};
  }
  return value;
}

ConversionLimits OfficeOptions::Limits(int offices) const {
  ConversionLimits limits = ConversionLimits::Defaults(offices);
  // The timeout and restart count always replace the defaults, including 0.
  limits.callTimeoutSeconds = timeoutSeconds;
  limits.restartAfterDocuments = restartAfter;
  // The default of -1 keeps the memory share that Defaults worked out for `offices`.
  if (memoryLimitMb >= 0) limits.memoryLimitMb = memoryLimitMb;
  return limits;
}

OfficeOptionSet::OfficeOptionSet(const QString& jobsHelp, const QString& unit)
    : jobs(QStringLiteral("jobs"),
           QStringLiteral("%1 (default: the number of cores, %2).")
               .arg(jobsHelp)
               .arg(QThread::idealThreadCount()),
           QStringLiteral("N")),
      timeout(QStringLiteral("timeout"),
              QStringLiteral("Give up a %1 when the office has not answered within SECONDS "
                             "(default %2; 0 waits for ever).")
                  .arg(unit)
                  .arg(ConversionLimits::kDefaultCallTimeoutSeconds),
              QStringLiteral("SECONDS")),
      memoryLimit(QStringLiteral("memory-limit"),
                  QStringLiteral("Stop an office that needs more than MB megabytes of memory; "
                                 "its %1 fails (default: the machine's memory / (N + 1), 1536 "
                                 "to 4096; 0: none).")
                      .arg(unit),
                  QStringLiteral("MB")),
      restartAfter(QStringLiteral("restart-after"),
                   QStringLiteral("Also restart each office after N documents (default 0: only "
                                  "when it holds %1 MB more memory than after its first).")
                       .arg(ConversionLimits::kDefaultRestartGrowthMb),
                   QStringLiteral("N")) {}

void OfficeOptionSet::Read(const QCommandLineParser& parser, OfficeOptions& into) const {
  // Unlike the other fields, jobs is always overwritten; std::max keeps at least one job even when
  // the core count is reported as less.
  into.jobs = parser.isSet(jobs) ? WholeNumberOption(parser.value(jobs), QStringLiteral("jobs"), 1)
                                 : std::max(1, QThread::idealThreadCount());
  if (parser.isSet(timeout)) {
    // A minimum of 0 admits 0, which the help text describes as waiting for ever.
    into.timeoutSeconds = WholeNumberOption(parser.value(timeout), QStringLiteral("timeout"), 0);
  }
  if (parser.isSet(memoryLimit)) {
    into.memoryLimitMb =
        WholeNumberOption(parser.value(memoryLimit), QStringLiteral("memory-limit"), 0);
  }
  if (parser.isSet(restartAfter)) {
    into.restartAfter =
        WholeNumberOption(parser.value(restartAfter), QStringLiteral("restart-after"), 0);
  }
}

}  // namespace tessaly
