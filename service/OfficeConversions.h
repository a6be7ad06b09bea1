#pragma once

#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

#include "conversion/office-work/DocumentTask.h"
#include "conversion/office-work/OfficeFactory.h"
#include "conversion/office-work/OfficePool.h"
#include "service/Conversions.h"

namespace tessaly {

/// The service's conversions: the command line's export recipe on a pool of offices kept
/// running between requests. When no office can be started, the next request (or health
/// question) a few seconds later tries a new pool, so the service recovers once an office
/// can run again.
class OfficeConversions : public Conversions {
 public:
  /// Told every office call with its time and the id of the request it serves (-v).
  using CallLog = std::function<void(const QString&, const QByteArray&)>;
  /// `callLog`, when given, hears every office call.
  OfficeConversions(OfficeFactory& offices, int jobs, CallLog callLog = {});
  ~OfficeConversions() override;

  std::shared_ptr<ConversionHandle> Start(const ConversionTask& task, Done done) override;
  OfficeCounts Counts() override;
  void Stop() override;

 private:
  class Handle;
  /// The answer of a document that was reported, counted.
  ConversionAnswer AnswerOf(const OfficePool& pool, const DocumentResult& result);
  /// The pool to use now: the running one, or a new one when none of its offices could be
  /// started and it is time to try again.
  std::shared_ptr<OfficePool> CurrentPool();

  OfficeFactory& m_offices;
  int m_jobs;
  CallLog m_callLog;
  mutable std::mutex m_mutex;
  std::shared_ptr<OfficePool> m_pool;
  std::chrono::steady_clock::time_point m_poolMade;
  bool m_stopped = false;
  qint64 m_converted = 0;
  qint64 m_failed = 0;
};

}  // namespace tessaly
