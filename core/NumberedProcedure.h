#pragma once

#include <QString>
#include <functional>
#include <stdexcept>

#include "core/ErrorReport.h"

namespace tessaly {

/// A failure of an ordinary statement (a type mismatch, an invalid argument, ...).
class StepFailure : public std::runtime_error {
 public:
  explicit StepFailure(const QString& description)
      : std::runtime_error(description.toStdString()) {}
};

/// One failed step as its procedure tells it: what went wrong, where, at which step.
struct FailedStep {
  QString description;
  QString location;
  int step = 0;
};

/// Receives the failed steps of a procedure that tells them its own way.
using FailedStepSink = std::function<void(const FailedStep&)>;

/// Runs the numbered steps of one procedure under its error report: a step that fails
/// is reported with the procedure's location and number, and the procedure goes on
/// with the step that would have come next. What a failed step would have set keeps
/// its previous contents, because the step's assignments never happen.
class NumberedProcedure {
 public:
  /// Failed steps are shown in `report`.
  NumberedProcedure(ErrorReport& report, QString location);
  /// Failed steps go to `failed` instead of a report box (the command line prints them).
  NumberedProcedure(FailedStepSink failed, QString location)
      : m_failed(std::move(failed)), m_location(std::move(location)) {}

  /// An ordinary statement. Returns false when it failed (after the report).
  bool Do(int step, const std::function<void()>& statement);

  /// A test guarding a branch. A failed test enters the branch it guards, so it answers true.
  bool If(int step, const std::function<bool()>& condition);

  /// A counted loop "for i = first to last": the head is step `step`; `last` is evaluated once.
  /// A failed head enters the body once with the counter's previous value.
  void For(int step, int& counter, int first, const std::function<int()>& last,
           const std::function<void()>& body);

  /// Once `stop` answers true, no further step runs: Do and If answer false and loops end.
  void StopWhen(std::function<bool()> stop) { m_stop = std::move(stop); }
  bool Stopped() const { return m_stop && m_stop(); }

  int CurrentStep() const { return m_step; }
  const QString& Location() const { return m_location; }

 private:
  void Report(const QString& description);

  FailedStepSink m_failed;
  QString m_location;
  int m_step = 0;
  std::function<bool()> m_stop;
};

/// The description a failure carries into the report.
QString DescribeFailure(const std::exception& failure);

}  // namespace tessaly
