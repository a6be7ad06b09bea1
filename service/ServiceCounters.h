#pragma once

#include <QtGlobal>
#include <atomic>

namespace tessaly {

/// What happened to the service's requests since it started, for its metrics: counted from
/// any thread, read from any thread.
class ServiceCounters {
 public:
  /// Where a request's document was when its client went before the answer.
  enum class GoneWhile {
    /// Waiting for an office: it was taken out of the queue.
    Queued,
    /// Being converted: its result was discarded.
    Converting,
  };

  void AddClientGone(GoneWhile when) {
    (when == GoneWhile::Queued ? m_goneQueued : m_goneConverting).fetch_add(1);
  }
  qint64 ClientsGone(GoneWhile when) const {
    return (when == GoneWhile::Queued ? m_goneQueued : m_goneConverting).load();
  }

 private:
  std::atomic<qint64> m_goneQueued{0};
  std::atomic<qint64> m_goneConverting{0};
};

}  // namespace tessaly
