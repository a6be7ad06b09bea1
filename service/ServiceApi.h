#pragma once

#include <QString>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "conversion/output/OutputPlan.h"
#include "service/Conversions.h"
#include "service/HttpServer.h"
#include "service/Metrics.h"
#include "service/ServiceCounters.h"

namespace tessaly {

/// What the service's answers depend on.
struct ServiceSettings {
  /// Offices at once, and conversions that may wait for one beyond them.
  int jobs = 1;
  int queue = 32;
  qint64 maxBodyBytes = 100LL * 1024 * 1024;
};

/// The service's requests and answers:
/// - POST /convert: the document as the body, or on the local fast path by file path;
/// - GET /health (alive), GET /ready (an office is up and the queue has room), GET /metrics
///   (Prometheus), GET /version, and GET / (a page to try it from a browser).
/// Failures answer {"error": "..."} with a status that says what went wrong.
class ServiceApi : public HttpHandler {
 public:
  ServiceApi(Conversions& conversions, ServiceSettings settings, Metrics& metrics);

  std::optional<HttpAnswer> Check(const HttpRequest& request) override;
  void Answer(const HttpRequest& request, std::shared_ptr<HttpResponder> responder) override;
  void Answered(const HttpRequest& request, int status, qint64 bytes) override;
  void Received(qint64 bytes) override { m_metrics.AddReceived(bytes); }

  /// From now on every request is answered "shutting down" (503).
  void SetClosing() { m_closing = true; }
  /// Conversions asked for and not yet answered.
  int ConversionsUnderWay() const { return m_underWay.load(); }
  /// A line for every conversion, as `convert` tells its files, with the request's id.
  void SetOutcomeLog(std::function<void(const QString&, const QByteArray&)> log) {
    m_outcomeLog = std::move(log);
  }
  const ServiceCounters& Counters() const { return m_counters; }

 private:
  HttpAnswer AnswerGet(const HttpRequest& request);
  HttpAnswer Health();
  HttpAnswer Ready();
  HttpAnswer MetricsText();
  /// Counts the time of a conversion that ran on an office.
  void Observe(const ConversionAnswer& answer);
  /// A place among the conversions, held until the conversion is answered or given up.
  using Place = std::shared_ptr<void>;
  void ConvertBody(const HttpRequest& request, ConversionTask task, const QString& name,
                   std::shared_ptr<HttpResponder> responder, Place place);
  void ConvertPaths(const ConversionTask& task, std::shared_ptr<HttpResponder> responder,
                    Place place);
  /// The answer to a sent document once its conversion has ended.
  HttpAnswer BodyAnswer(const QString& folder, const QString& name, const ConversionTask& task,
                        const ConversionAnswer& answer);
  /// A client that goes while its document waits or is converted gives the conversion up.
  void GiveUpWhenGone(HttpResponder& responder, std::shared_ptr<ConversionHandle> handle,
                      const QString& what, const QByteArray& id, Place place);
  /// Takes a place among the conversions under way and queued; false when all are taken.
  bool Admit();
  /// The output plan of a run of path requests, shared by its requests (made with `rules`
  /// by its first): no two files of the run write one page.
  std::shared_ptr<OutputPlan> PlanOf(const QString& run, const OutputPlan::Rules& rules);

  struct Run {
    std::shared_ptr<OutputPlan> plan;
    std::chrono::steady_clock::time_point lastUse;
  };

  Conversions& m_conversions;
  ServiceSettings m_settings;
  Metrics& m_metrics;
  std::atomic<bool> m_closing{false};
  std::atomic<int> m_underWay{0};
  std::function<void(const QString&, const QByteArray&)> m_outcomeLog;
  ServiceCounters m_counters;
  std::mutex m_runsMutex;
  std::map<QString, Run> m_runs;
};

}  // namespace tessaly
