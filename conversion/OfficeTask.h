#pragma once

#include "office/Office.h"

namespace tessaly {

/// One piece of work for an office worker: what happens on the worker's office, on the
/// worker's thread. Run raises what it failed with; an OfficeError's words are the task's
/// error.
class OfficeTask {
 public:
  virtual ~OfficeTask() = default;

  virtual void Run(Office& office) = 0;
  /// Whether the worker starts its office before Run and gives the task back when it
  /// cannot. False for a task whose own steps start the office and tell when they cannot.
  virtual bool NeedsRunningOffice() const { return true; }
  /// From another thread while Run goes on, once the pool is cancelled or the task given
  /// up: Run stops after the office call it is in.
  virtual void Cancel() {}
};

}  // namespace tessaly
