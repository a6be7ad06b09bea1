#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "conversion/office-work/OfficePool.h"
#include "conversion/output/OutputPlan.h"
#include "conversion/page/PageExport.h"
#include "conversion/page/PageOptions.h"

namespace tessaly {

/// One document for the offices, as every front end that exports asks for it: the export
/// recipe from `source` to `output`, as the page options say and the output plan allows.
struct DocumentTask {
  QString source;
  /// Where its page goes; split pages and pictures go beside it.
  QString output;
  PageOptions pages;
  /// The plan of the run the document belongs to; none: a plan of its own.
  std::shared_ptr<OutputPlan> plan;
  /// When given, hears a line for every office call and its time, from the worker's thread.
  std::function<void(const QString&)> callLog;
};

/// How a document task went.
struct DocumentResult {
  /// Converted when it ran and its error is empty.
  TaskReport report;
  /// The pages written (or found up to date), once converted.
  ExportedPages pages;
  /// What failed, when it ran and failed.
  OfficeError::Cause cause = OfficeError::Cause::Document;

  bool Converted() const {
    return report.outcome == TaskReport::Outcome::Ran && report.error.isEmpty();
  }
};

/// Queues `task` on `pool`; `done` hears its result once, as TaskHandle::Done does. Given
/// up (the handle's Abandon, or the pool's Cancel), the document's next office call fails
/// at once; closing it still goes through, so that the office keeps nothing of it.
TaskHandle SubmitDocument(OfficePool& pool, DocumentTask task,
                          std::function<void(const DocumentResult&)> done);

}  // namespace tessaly
