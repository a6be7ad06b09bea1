#pragma once

#include <QList>
#include <QString>
#include <functional>

#include "conversion/output/JobStatus.h"

namespace tessaly {

/// How a run of a JobRunner ended.
struct ConvertOutcome {
  /// How many offices (or requests to a service) worked at once.
  int offices = 0;
  /// Empty when every file had its turn (or the run was stopped); otherwise why the files
  /// left could not be converted, in the words of what failed.
  QString noOffice;
};

/// "Convert these jobs", whoever does it: offices of the command's own, or a running
/// service. A runner may run again for further jobs, as parts of one batch.
class JobRunner {
 public:
  virtual ~JobRunner() = default;

  /// Converts the pending jobs and fills in their outcome; jobs still pending at the end
  /// never had their turn (nothing could convert them, or the run was stopped). On the
  /// calling thread, `finished` runs with the index of each file as soon as it is done,
  /// and `tick` a few times a second while the run lasts.
  virtual ConvertOutcome Run(QList<ConvertJob>& jobs, const std::function<void(int)>& finished,
                             const std::function<void()>& tick) = 0;
  /// Hands out no more files and gives up those under way, which are left not done. Safe
  /// from any thread, also from `tick`.
  virtual void Stop() = 0;

  /// What converts, as the report names it: "offices" or "service".
  virtual QString Via() const = 0;
  /// What converts, in a line for -v.
  virtual QString Description() const = 0;
  /// The message for a run whose files left could not be converted (`outcome.noOffice`).
  virtual QString Unavailable(const QString& noOffice, int notTried, int total) const = 0;
  /// Why a file that never had its turn was not converted.
  virtual QString NotTriedWhy() const = 0;
};

}  // namespace tessaly
