#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <optional>
#include <utility>

#include "cli/FileList.h"
#include "cli/Shard.h"
#include "conversion/office-work/OfficeOptions.h"
#include "conversion/page/PageOptions.h"

namespace tessaly {

inline const QString kConvertCommand = QStringLiteral("tessaly convert");

/// What `tessaly convert` was asked to do; the offices' options as `tessaly serve` has them.
struct ConvertOptions : OfficeOptions {
  QStringList paths;
  QString outFolder;  // empty: each result next to its source
  QStringList patterns;
  bool verbose = false;
  PageOptions pages;
  bool flat = false;
  bool skipExisting = false;
  // Every --files-from list with its entries, read before any work.
  QList<std::pair<QString, QList<FileList::Entry>>> lists;
  std::optional<Shard> shard;
  /// The socket of a running `tessaly serve` to convert on (--server, or the user's own
  /// service that answers on the default socket); empty: offices of its own.
  QString server;
};

/// An ending signal came while the arguments were read (a --files-from list can keep the
/// command waiting).
struct StoppedBySignal {
  QString what;
};

}  // namespace tessaly
