#pragma once

#include <QList>
#include <QString>

#include "cli/ConvertOptions.h"
#include "conversion/office-work/OfficeFactory.h"
#include "conversion/output/JobStatus.h"
#include "conversion/output/OutputPlan.h"

namespace tessaly {

class TimeStampedLog;

/// Every file the options name, in the order of the command line, each source once, with
/// its result and the key its shard is chosen by. Files that cannot be converted at all
/// are failed already; files outside the shard are left out.
/// Their results are claimed in `plan`.
QList<ConvertJob> CollectJobs(const ConvertOptions& options, OutputPlan& plan);

/// How a batch ended besides its files.
struct BatchEnd {
  /// How many offices worked at once.
  int offices = 0;
  /// Why no office could be started for the files left; empty when every file had its turn.
  QString noOffice;
  /// The signal that stopped the batch, 0 when none did.
  int signal = 0;
  /// What converted, as the report's "via" names it: "offices" or "service".
  QString via;
};

/// Converts the pending jobs with a running service's offices or offices of its own,
/// made by `offices` (see ChooseRunner), telling each file's outcome (and with --verbose
/// each office call) through `progress` and `log` as it comes.
/// Jobs that never had their turn are NeverTried at the end, with why.
BatchEnd RunJobs(QList<ConvertJob>& jobs, const ConvertOptions& options, OutputPlan& plan,
                 TimeStampedLog& log, const OfficeFactoryMaker& offices);

}  // namespace tessaly
