#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <optional>
#include <utility>

#include "cli/FileList.h"
#include "cli/Shard.h"
#include "conversion/PageOptions.h"
#include "core/ConversionLimits.h"

namespace tessaly {

inline const QString kConvertCommand = QStringLiteral("tessaly convert");

/// What `tessaly convert` was asked to do.
struct ConvertOptions {
  QStringList paths;
  QString outFolder;  // empty: each result next to its source
  int jobs = 1;
  int timeoutSeconds = ConversionLimits::kDefaultCallTimeoutSeconds;
  int memoryLimitMb = -1;  // -1: a share of the machine's memory for each office
  QStringList patterns;
  QString jsonPath;
  bool quiet = false;
  bool verbose = false;
  QString logPath;
  PageOptions pages;
  bool flat = false;
  bool skipExisting = false;
  int restartAfter = ConversionLimits::kDefaultRestartAfterDocuments;
  // Every --files-from list with its entries, read before any work.
  QList<std::pair<QString, QList<FileList::Entry>>> lists;
  std::optional<Shard> shard;
  /// The socket of a running `tessaly serve` to convert on; empty: offices of its own.
  QString server;
};

/// Wrong usage, told as "tessaly convert: MESSAGE".
struct UsageError {
  QString message;
};

/// An ending signal came while the arguments were read (a --files-from list can keep the
/// command waiting).
struct StoppedBySignal {
  QString what;
};

/// Reads the arguments after "convert". Returns nothing when help or the version was asked
/// for (and shown on standard output); raises UsageError for wrong usage, StoppedBySignal
/// when a signal stops it.
std::optional<ConvertOptions> ParseConvertOptions(const QStringList& arguments);

/// Writes `text` to `out` at once, in the terminal's encoding.
void Print(std::FILE* out, const QString& text);

}  // namespace tessaly
