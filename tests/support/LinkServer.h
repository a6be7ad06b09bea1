#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <atomic>
#include <future>
#include <mutex>
#include <thread>

namespace tessaly {

/// A web server on 127.0.0.1 for the length of a test, on a thread of its own so that it
/// answers while an office call blocks the test's thread. It counts the connections it
/// gets and answers every request with `body`.
class LinkServer {
 public:
  explicit LinkServer(QByteArray body = QByteArray("1,2\n"));
  ~LinkServer();
  LinkServer(const LinkServer&) = delete;
  LinkServer& operator=(const LinkServer&) = delete;

  /// http://127.0.0.1:<port>/<name>
  QString Url(const QString& name) const;
  int Connections() const { return m_connections; }
  /// The first line of each request, as "GET /name HTTP/1.1".
  QStringList Requests() const;

 private:
  void Run(std::promise<quint16>& port);

  QByteArray m_body;
  quint16 m_port = 0;
  std::atomic<int> m_connections{0};
  std::atomic<bool> m_stopping{false};
  mutable std::mutex m_mutex;
  QStringList m_requests;
  std::thread m_thread;
};

}  // namespace tessaly
