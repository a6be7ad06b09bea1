#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "conversion/output/OutputPlan.h"
#include "conversion/page/PageOptions.h"

namespace tessaly {

/// What one request asks the offices to do with one document.
struct ConversionTask {
  /// The document; the service's own copy, or the client's file on the local fast path.
  QString source;
  /// Where its page goes; split pages and pictures go beside it, named as `convert` does.
  QString output;
  /// What is written of it, as the command line's options say.
  PageOptions pages;
  /// The plan of the run the task belongs to, which decides whether its pages may be
  /// written; none: a plan of its own.
  std::shared_ptr<OutputPlan> plan;
  /// The request's id, for the lines the conversion logs.
  QByteArray requestId;
};

/// How a task ended.
struct ConversionAnswer {
  enum class Outcome {
    Converted,
    /// Its pages were up to date (skip-existing) and left alone.
    UpToDate,
    /// The document could not be converted: unreadable, no such sheet, too big for the
    /// office's memory allowance.
    Refused,
    /// The office did not answer within the time allowed and was stopped.
    TimedOut,
    /// The office ended under the document (crashed or was killed).
    OfficeEnded,
    /// No office could be started.
    NoOffice,
    /// The service is ending; the task was not (or not completely) done.
    Stopped,
  };
  Outcome outcome = Outcome::Stopped;
  /// The pages written, the output first.
  QStringList pages;
  /// The reason, as `convert` tells it for the same file; empty unless it failed.
  QString error;
  double seconds = 0;
};

/// How the offices are doing, for the health answer.
struct OfficeCounts {
  int up = 0;
  int busy = 0;
  int queued = 0;
  /// False while no office can be started.
  bool canStart = true;
  /// Why the last office could not be started, when it could not.
  QString startFailure;
  qint64 converted = 0;
  qint64 failed = 0;
};

/// A conversion started, which its requester may give up.
class ConversionHandle {
 public:
  enum class Given { Queued, Converting, Done };
  virtual ~ConversionHandle() = default;
  /// Gives the conversion up: one still waiting for an office leaves the queue, one under
  /// way stops after the office call it is in. Its outcome is not told. Says where it was.
  virtual Given GiveUp() = 0;
};

/// The offices behind the service: converts documents from any thread, many at once.
class Conversions {
 public:
  using Done = std::function<void(ConversionAnswer)>;
  virtual ~Conversions() = default;
  /// Converts `task` on the next free office and calls `done` once with the outcome, on a
  /// thread of the offices' (or on this one when it ends at once); `done` must not wait.
  virtual std::shared_ptr<ConversionHandle> Start(const ConversionTask& task, Done done) = 0;
  /// May try again to start offices when none could be started.
  virtual OfficeCounts Counts() = 0;
  /// Stops every office at once; tasks under way and later ones end as Stopped.
  virtual void Stop() = 0;
};

}  // namespace tessaly
