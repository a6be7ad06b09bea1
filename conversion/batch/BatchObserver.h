#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "conversion/office-work/JobRunner.h"
#include "conversion/output/JobStatus.h"

namespace tessaly {

struct BatchEnd;

/// What a batch tells while it runs, to the front end that shows it. Called on the thread
/// that runs the batch, in this order: NoFilesIn while the files are collected, Started
/// once, then RunnerChosen, FileDone once for each file, Call and Tick between, and
/// Finished last.
class BatchObserver {
 public:
  virtual ~BatchObserver() = default;

  /// A folder of the request holds no file with a name of `patterns`.
  virtual void NoFilesIn(const QString& folder, const QStringList& patterns) = 0;
  /// The files of the batch, in the order of the request; those that cannot be converted
  /// at all, or are up to date, are done already.
  virtual void Started(const QList<ConvertJob>& jobs) = 0;
  /// What converts the pending files.
  virtual void RunnerChosen(const JobRunner& runner) = 0;
  /// A file is done.
  virtual void FileDone(const ConvertJob& job) = 0;
  /// A line the runner told: an office call with the time it took.
  virtual void Call(const QString& line) = 0;
  /// A few times a second while files convert.
  virtual void Tick() = 0;
  /// Every file is done, or never had its turn.
  virtual void Finished(const QList<ConvertJob>& jobs, const BatchEnd& end,
                        const JobRunner& runner) = 0;
};

}  // namespace tessaly
