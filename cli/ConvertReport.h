#pragma once

#include <QFile>
#include <QList>
#include <QString>
#include <optional>

#include "cli/Shard.h"
#include "conversion/JobStatus.h"

namespace tessaly {

/// The --json report of a batch.
class ConvertReport {
 public:
  /// What the report tells besides the files.
  struct Batch {
    /// With the pages of each file (--split-sheets).
    bool listPages = false;
    /// How many offices worked at once.
    int offices = 0;
    /// The signal that stopped the batch, 0 when none did.
    int signal = 0;
    double seconds = 0;
    std::optional<Shard> shard;
  };

  /// Opens the report at `path`, before any work, so that one that cannot be written stops
  /// the command first. Returns false and sets `error` when it cannot.
  bool Open(const QString& path, QString* error);
  bool IsOpen() const { return m_file.isOpen(); }
  /// Writes the report of `jobs`. Returns false and sets `error` when it cannot.
  bool Write(const QList<ConvertJob>& jobs, const Batch& batch, QString* error);

 private:
  QString m_path;
  QFile m_file;
};

/// "SIGINT", "SIGTERM", "SIGHUP", or "a signal".
QString SignalName(int signal);

}  // namespace tessaly
