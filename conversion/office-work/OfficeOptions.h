#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>

#include "core/ConversionLimits.h"
#include "core/UsageError.h"

namespace tessaly {

/// `text`, the value of --`option`, as a whole number of at least `minimum`; raises
/// UsageError otherwise.
int WholeNumberOption(const QString& text, const QString& option, int minimum);

/// What the commands that run offices (convert, serve) take alike: how many offices, and
/// what each may spend on a document.
struct OfficeOptions {
  int jobs = 1;
  int timeoutSeconds = ConversionLimits::kDefaultCallTimeoutSeconds;
  int memoryLimitMb = -1;  // -1: a share of the machine's memory for each office
  int restartAfter = 0;    // by need alone: see ConversionLimits::kDefaultRestartGrowthMb

  /// The limits of each of `offices` offices that run at once, as these options set them.
  ConversionLimits Limits(int offices) const;
};

/// The options --jobs, --timeout, --memory-limit and --restart-after, declared once for
/// every command: `jobsHelp` says what --jobs does ("Keep N offices"), `unit` what an
/// office gives up or fails ("file", "document"). Each command adds them to its parser
/// where its help should list them.
struct OfficeOptionSet {
  OfficeOptionSet(const QString& jobsHelp, const QString& unit);

  /// Reads them from `parser` into `into`; --jobs defaults to the number of cores.
  /// Raises UsageError.
  void Read(const QCommandLineParser& parser, OfficeOptions& into) const;

  const QCommandLineOption jobs;
  const QCommandLineOption timeout;
  const QCommandLineOption memoryLimit;
  const QCommandLineOption restartAfter;
};

}  // namespace tessaly
