#pragma once

#include <QByteArray>
#include <QString>
#include <array>
#include <atomic>
#include <map>
#include <mutex>
#include <utility>

#include "office/OfficeEnd.h"

namespace tessaly {

/// What the service has done since it started, for GET /metrics: counters kept here from
/// every thread, and the gauges of the moment handed to Text. Written in the Prometheus
/// text format, by its naming rules (`_total` counters, base units, a HELP and a TYPE
/// line each).
class Metrics {
 public:
  /// The gauges, as they are when asked.
  struct Now {
    int officesUp = 0;
    int officesBusy = 0;
    int documentsQueued = 0;
    int requestsUnderWay = 0;
    /// Clients that went while their document waited for an office, or was converted.
    qint64 clientsGoneQueued = 0;
    qint64 clientsGoneConverting = 0;
  };

  /// An answer to a request for `path` (known addresses by name, the rest as "other").
  void CountRequest(const QString& path, int status);
  /// A conversion that ran on an office, however it ended.
  void ObserveConversion(double seconds);
  void CountOfficeEnd(OfficeEnd why);
  void AddReceived(qint64 bytes) { m_received += bytes; }
  void AddSent(qint64 bytes) { m_sent += bytes; }

  QByteArray Text(const Now& now) const;

  /// The upper bounds of the conversion time's buckets, in seconds.
  static constexpr std::array<double, 11> kBuckets = {0.05, 0.1, 0.25, 0.5, 1,  2.5,
                                                      5,    10,  30,   60,  120};

 private:
  mutable std::mutex m_mutex;
  std::map<std::pair<QString, int>, qint64> m_requests;
  std::array<qint64, kBuckets.size() + 1> m_buckets{};
  double m_conversionSeconds = 0;
  qint64 m_conversions = 0;
  std::array<std::atomic<qint64>, 5> m_officeEnds{};
  std::atomic<qint64> m_received{0};
  std::atomic<qint64> m_sent{0};
};

}  // namespace tessaly
