#pragma once

#include <QList>
#include <QString>

#include "conversion/batch/BatchObserver.h"
#include "conversion/batch/BatchRequest.h"
#include "conversion/output/JobStatus.h"
#include "conversion/output/OutputPlan.h"

namespace tessaly {

/// How a batch ended.
struct BatchEnd {
  JobTally tally;
  /// How many offices (or requests to a service) worked at once.
  int offices = 0;
  /// Why nothing could convert the files left; empty when every file had its turn.
  QString noOffice;
  /// The ending signal that stopped the batch, 0 when none did.
  int signal = 0;
  /// What converted, as JobRunner::Via names it.
  QString via;
};

/// Converts batches of files for a front end that only asks and tells: collects the files
/// a request names (folders walked, each source once), plans their results, converts the
/// pending ones with the request's runner and tallies them, telling all of it to the
/// observer. An ending signal stops it in order: no further file starts.
class BatchConversion {
 public:
  explicit BatchConversion(BatchObserver& observer) : m_observer(observer) {}

  BatchEnd ConvertAll(const BatchRequest& request);

 private:
  /// Every file `request` names, in its order, each source once, with its result and key.
  /// Files that cannot be converted at all are failed already, those up to date done;
  /// files the request does not take are left out. Their results are claimed in `plan`.
  QList<ConvertJob> Collect(const BatchRequest& request, OutputPlan& plan) const;

  BatchObserver& m_observer;
};

}  // namespace tessaly
