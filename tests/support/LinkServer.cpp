/*
 * Serves a fixed body over HTTP from a worker thread. The constructor blocks until that thread is
 * listening and has reported its port, and the destructor sets the stop flag and joins it.
 */
#include "tests/support/LinkServer.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <memory>

namespace tessaly {

LinkServer::LinkServer(QByteArray body) : m_body(std::move(body)) {
  std::promise<quint16> port;
  auto ready = port.get_future();
  // port lives on this stack; ready.get() holds the constructor here until Run has set it, and Run
  // does not use it afterwards.
  m_thread = std::thread([this, &port] { Run(port); });
  m_port = ready.get();
}

LinkServer::~LinkServer() {
  m_stopping = true;
  m_thread.join();
}

QString LinkServer::Url(const QString& name) const {
  return QStringLiteral("http://127.0.0.1:%1/%2").arg(m_port).arg(name);
}

QStringList LinkServer::Requests() const {
  std::lock_guard lock(m_mutex);
  return m_requests;
}

void LinkServer::Run(std::promise<quint16>& port) {
  QTcpServer server;
  // Port 0 lets the system pick a free port.
  server.listen(QHostAddress::LocalHost, 0);
  port.set_value(server.serverPort());
  while (!m_stopping) {
    // The 100 ms wait sets how often m_stopping is checked.
    if (!server.waitForNewConnection(100)) continue;
    std::unique_ptr<QTcpSocket> socket(server.nextPendingConnection());
    ++m_connections;
    socket->waitForReadyRead(2000);
    const QByteArray request = socket->readAll();
    {
      std::lock_guard lock(m_mutex);
      // With no '\r', indexOf gives -1 and left(-1) keeps the whole request.
      m_requests << QString::fromLatin1(request.left(request.indexOf('\r')));
    }
    socket->write(
        "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n");
    socket->write("Content-Length: " + QByteArray::number(m_body.size()) + "\r\n\r\n" + m_body);
    socket->waitForBytesWritten(2000);
    socket->disconnectFromHost();
    if (socket->state() != QAbstractSocket::UnconnectedState) socket->waitForDisconnected(1000);
  }
}

}  // namespace tessaly
