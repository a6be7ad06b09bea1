/*
 * Collects the service's counters and renders them with Text in the Prometheus text exposition
 * format. Request counts, the conversion-time histogram and its sum and count share m_mutex, while
 * office ends and byte totals are atomics updated without it. Text takes the lock once and writes
 * each metric with its HELP and TYPE lines from Describe, then its samples, mixing the stored
 * counters with the gauges the caller passes in Now.
 */
#include "service/Metrics.h"

#include <QStringList>

namespace tessaly {

namespace {

// The addresses the service answers; any other is counted as one, so that a client asking
// for many cannot make the answer grow.
QString RouteOf(const QString& path) {
  static const QStringList known = {QStringLiteral("/"),        QStringLiteral("/convert"),
                                    QStringLiteral("/health"),  QStringLiteral("/ready"),
                                    QStringLiteral("/metrics"), QStringLiteral("/version")};
  // Comparison is exact, so "/convert/" counts as "other".
  return known.contains(path) ? path : QStringLiteral("other");
}

// The order matches IndexOf: the label at each index names the OfficeEnd mapped to it.
constexpr std::array<const char*, 5> kEndNames = {"restart-after", "timeout", "memory", "crash",
                                                  "growth"};

size_t IndexOf(OfficeEnd why) {
  switch (why) {
    case OfficeEnd::RestartAfter:
      return 0;
    case OfficeEnd::TimedOut:
      return 1;
    case OfficeEnd::OutOfMemory:
      return 2;
    case OfficeEnd::Grown:
      return 4;
    case OfficeEnd::Crashed:
      // Crashed falls through to the return below, index 3, "crash"; that return also covers any
      // value outside the listed cases.
      break;
  }
  return 3;
}

// Fifteen digits: bounds such as 0.05 come out as written, not as their binary neighbour.
QByteArray Number(double value) { return QByteArray::number(value, 'g', 15); }

void Describe(QByteArray& text, const char* name, const char* type, const char* help) {
  text += QByteArrayLiteral("# HELP ") + name + ' ' + help + '\n';
  text += QByteArrayLiteral("# TYPE ") + name + ' ' + type + '\n';
}

}  // namespace

void Metrics::CountRequest(const QString& path, int status) {
  std::lock_guard lock(m_mutex);
  // The key is route and status together, so each pair is its own series; operator[] starts a new
  // pair at zero.
  ++m_requests[{RouteOf(path), status}];
}

void Metrics::ObserveConversion(double seconds) {
  std::lock_guard lock(m_mutex);
  size_t bucket = 0;
  while (bucket < kBuckets.size() && seconds > kBuckets[bucket]) ++bucket;
  ++m_buckets[bucket];
  m_conversionSeconds += seconds;
  ++m_conversions;
}

// No lock is needed: each cause has its own atomic counter.
void Metrics::CountOfficeEnd(OfficeEnd why) { ++m_officeEnds[IndexOf(why)]; }

QByteArray Metrics::Text(const Now& now) const {
  QByteArray text;
  // Taken once, so every sample guarded by m_mutex comes from the same moment.
  std::lock_guard lock(m_mutex);
  Describe(text, "tessaly_http_requests_total", "counter",
           "Requests answered, by address and status.");
  // std::map iterates in key order, so series come sorted by route, then status.
  for (const auto& [key, count] : m_requests) {
    text += "tessaly_http_requests_total{route=\"" + key.first.toUtf8() + "\",status=\"" +
            QByteArray::number(key.second) + "\"} " + QByteArray::number(count) + '\n';
  }

  Describe(text, "tessaly_conversion_seconds", "histogram",
           "Time an office spent on each document, however it ended.");
  qint64 cumulative = 0;
  for (size_t i = 0; i < kBuckets.size(); ++i) {
    // Buckets are cumulative: with one conversion of 0.03 s and one of 0.3 s, le 0.05 reads 1 and
    // le 0.5 reads 2.
    cumulative += m_buckets[i];
    text += "tessaly_conversion_seconds_bucket{le=\"" + Number(kBuckets[i]) + "\"} " +
            QByteArray::number(cumulative) + '\n';
  }
  // +Inf equals the count of all conversions, including those past the last bound.
  text +=
      "tessaly_conversion_seconds_bucket{le=\"+Inf\"} " + QByteArray::number(m_conversions) + '\n';
  text += "tessaly_conversion_seconds_sum " + Number(m_conversionSeconds) + '\n';
  text += "tessaly_conversion_seconds_count " + QByteArray::number(m_conversions) + '\n';

  const auto gauge = [&](const char* name, const char* help, qint64 value) {
    Describe(text, name, "gauge", help);
    text += QByteArray(name) + ' ' + QByteArray::number(value) + '\n';
  };
  gauge("tessaly_documents_queued", "Documents waiting for an office.", now.documentsQueued);
  gauge("tessaly_requests_under_way", "Conversion requests taken and not yet answered.",
        now.requestsUnderWay);
  gauge("tessaly_offices_up", "Offices running.", now.officesUp);
  gauge("tessaly_offices_busy", "Offices converting a document.", now.officesBusy);

  Describe(text, "tessaly_office_restarts_total", "counter",
           "Offices ended and replaced, by cause: restart-after (their share of documents "
           "done), timeout, memory (their allowance reached), crash, growth (grown past their "
           "bound above their warm size).");
  // Every cause is printed even at zero, so each series is present from the first scrape.
  for (size_t i = 0; i < kEndNames.size(); ++i) {
    text += QByteArrayLiteral("tessaly_office_restarts_total{cause=\"") + kEndNames[i] + "\"} " +
            QByteArray::number(m_officeEnds[i].load()) + '\n';
  }

  const auto counter = [&](const char* name, const char* help, qint64 value) {
    Describe(text, name, "counter", help);
    text += QByteArray(name) + ' ' + QByteArray::number(value) + '\n';
  };
  counter("tessaly_http_received_bytes_total", "Bytes of request bodies received.",
          m_received.load());
  counter("tessaly_http_sent_bytes_total", "Bytes of answer bodies sent.", m_sent.load());
  Describe(text, "tessaly_clients_gone_total", "counter",
           "Clients that went before their answer: their document was taken out of the queue "
           "(queued) or its result discarded (converting).");
  // These two totals arrive in Now from the caller, though they are reported as counters.
  text += "tessaly_clients_gone_total{when=\"queued\"} " +
          QByteArray::number(now.clientsGoneQueued) + '\n';
  text += "tessaly_clients_gone_total{when=\"converting\"} " +
          QByteArray::number(now.clientsGoneConverting) + '\n';
  return text;
}

}  // namespace tessaly
