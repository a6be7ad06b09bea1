#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "conversion/OfficeFactory.h"
#include "service/Conversions.h"

namespace tessaly {

class ConvertWorkers;

/// The service's conversions on real offices: at most `jobs` at once, each on an office
/// of its own.
class OfficeConversions : public Conversions {
 public:
  OfficeConversions(OfficeFactory& offices, int jobs);

  ConversionAnswer Convert(const ConversionTask& task) override;
  OfficeCounts Counts() const override;
  void Stop() override;

 private:
  OfficeFactory& m_offices;
  int m_jobs;
  mutable std::mutex m_mutex;
  std::condition_variable m_freed;
  int m_busy = 0;
  int m_waiting = 0;
  bool m_stopped = false;
  bool m_canStart = true;
  QString m_startFailure;
  qint64 m_converted = 0;
  qint64 m_failed = 0;
  std::vector<ConvertWorkers*> m_running;
};

}  // namespace tessaly
