#pragma once

#include <QString>

#include "core/ConversionLimits.h"

namespace tessaly {

/// The life of one office of ours: starting it, limiting it, stopping it. Every call but
/// Abort and OfficePid belongs to the thread that owns the office (the office dies with
/// the thread that started it).
class OfficeControl {
 public:
  virtual ~OfficeControl() = default;

  /// Makes sure an office runs and answers: starts one when none runs, and replaces one
  /// that died, was stopped, has converted its share of documents or must get a larger
  /// memory allowance (never while a document is open in it). Raises OfficeError when
  /// none can be started.
  virtual void Start() = 0;
  /// Whether Start, between documents, would start an office or replace the running one
  /// (see Start). The owning thread only.
  virtual bool RestartDue() { return OfficePid() <= 0; }
  /// Ends the office in order: asks it to quit, then stops what is left. Nothing when none
  /// runs.
  virtual void Shutdown() = 0;
  /// Kills the office at once, from any thread: a call blocked in it returns with an error.
  virtual void Abort() = 0;
  /// The running office's process id, 0 when none runs; from any thread.
  virtual qint64 OfficePid() const = 0;

  /// The call timeout (a call that has not returned by then kills the office and fails),
  /// the restart after so many documents, and the memory allowance (an office that needs
  /// more is stopped). A lower allowance counts for the running office at once; a higher
  /// one from its next start, which comes before its next document.
  virtual void SetLimits(const ConversionLimits& limits) = 0;
  virtual ConversionLimits Limits() const = 0;

  /// Whether the office runs without any window.
  virtual bool Headless() const = 0;
  /// The program that is started, for messages.
  virtual QString Program() const = 0;
};

}  // namespace tessaly
