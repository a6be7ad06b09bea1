#pragma once

#include <QList>
#include <QString>
#include <optional>

#include "cli/Shard.h"
#include "conversion/output/JobStatus.h"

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
    /// What converted: "offices" of its own, or a running "service".
    QString via;
  };

  /// Checks, before any work, that a report can be written at `path`, so that one that
  /// cannot stops the command first. Returns false and sets `error` when it cannot.
  bool Open(const QString& path, QString* error);
  bool IsOpen() const { return !m_path.isEmpty(); }
  /// Writes the report of `jobs` beside its place and then puts it there whole: a run
  /// killed before leaves the previous report as it was. Returns false and sets `error`
  /// when it cannot.
  bool Write(const QList<ConvertJob>& jobs, const Batch& batch, QString* error) const;

 private:
  QString m_path;
};

}  // namespace tessaly
