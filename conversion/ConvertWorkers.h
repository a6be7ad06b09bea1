#pragma once

#include "core/ConversionLimits.h"
#include "office/OfficeAutomation.h"
#include "office/OfficeProcess.h"

#include <QList>
#include <QString>

#include <functional>

namespace tessaly {

/// One file of a command-line conversion and, once it is done, how it went.
struct ConvertJob {
  QString source;
  QString output;
  bool done = false;
  bool converted = false;
  QString error;
  double seconds = 0;
};

/// Converts one document without any window: loads it hidden and read-only, stores it
/// through the HTML filter at `output` and closes it. Raises OfficeError on failure.
void ConvertHeadless(OfficeAutomation& office, const QString& source, const QString& output);

/// Converts files with several offices at once. Every worker thread owns an office of
/// its own (its own profile and pipe) and takes the next file from one shared queue.
class ConvertWorkers {
 public:
  /// Every office gets `limits`.
  ConvertWorkers(OfficeLaunch launch, int workers, const ConversionLimits& limits);

  /// Converts the jobs not yet done and fills in their outcome. On the calling thread,
  /// `finished` runs with the index of each file as soon as it is done, and `tick`
  /// a few times a second while the run lasts. Returns when every office has ended.
  void Run(QList<ConvertJob>& jobs, const std::function<void(int)>& finished,
           const std::function<void()>& tick);

 private:
  OfficeLaunch m_launch;
  int m_workers;
  ConversionLimits m_limits;
};

}  // namespace tessaly
