#include "service/HttpServer.h"

#include <fcntl.h>
#include <microhttpd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

#include "service/BearerToken.h"
#include "service/RequestFolders.h"
#include "service/RequestId.h"

namespace tessaly {

namespace {

using Clock = std::chrono::steady_clock;

QByteArray ReasonText(int status) {
  const char* reason = MHD_get_reason_phrase_for(static_cast<unsigned>(status));
  return reason ? QByteArray(reason) : QByteArray();
}

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

}  // namespace

HttpAnswer HttpAnswer::Error(int status, const QString& message) {
  return Json(status, QJsonDocument(QJsonObject{{QStringLiteral("error"), message}})
                              .toJson(QJsonDocument::Compact) +
                          '\n');
}

HttpAnswer HttpAnswer::Json(int status, const QByteArray& json) {
  HttpAnswer answer;
  answer.status = status;
  answer.contentType = QByteArrayLiteral("application/json");
  answer.body = json;
  return answer;
}

// What the slow-client watch knows of a connection.
struct HttpServer::Connection {
  enum class Phase { Headers, Body, Answering };
  int fd = -1;
  bool peerIsOwner = false;
  Phase phase = Phase::Headers;
  Clock::time_point since = Clock::now();
  qint64 bodyBytes = 0;
};

// One request from its headers to its end.
struct HttpServer::Exchange {
  HttpRequest request;
  Connection* connection = nullptr;
  int bodyFd = -1;
  bool bodyLost = false;
  bool answered = false;
  QElapsedTimer clock;
};

struct HttpServer::Callbacks {
  static MHD_Result OnRequest(void* cls, MHD_Connection* connection, const char* url,
                              const char* method, const char*, const char* uploadData,
                              size_t* uploadSize, void** state) {
    auto* port = static_cast<Port*>(cls);
    return port->server->Handle(*port, connection, url, method, uploadData, uploadSize, state)
               ? MHD_YES
               : MHD_NO;
  }

  static void OnCompleted(void* cls, MHD_Connection*, void** state,
                          MHD_RequestTerminationCode code) {
    auto* port = static_cast<Port*>(cls);
    auto* exchange = static_cast<Exchange*>(*state);
    // The client closed its end, or an answer could not be sent to it.
    const bool gone = code == MHD_REQUEST_TERMINATED_CLIENT_ABORT ||
                      code == MHD_REQUEST_TERMINATED_READ_ERROR ||
                      (code == MHD_REQUEST_TERMINATED_WITH_ERROR && exchange && exchange->answered);
    port->server->Finish(exchange, gone);
    *state = nullptr;
  }

  static void OnConnection(void* cls, MHD_Connection* connection, void** socketState,
                           MHD_ConnectionNotificationCode code) {
    auto* port = static_cast<Port*>(cls);
    HttpServer& server = *port->server;
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
      auto* entry = new Connection;
      const MHD_ConnectionInfo* info =
          MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
      entry->fd = info ? info->connect_fd : -1;
      if (port->listener.unixSocket && entry->fd >= 0) {
        // The kernel's word on who is at the other end, taken when it connected.
        ucred peer{};
        socklen_t length = sizeof peer;
        entry->peerIsOwner =
            ::getsockopt(entry->fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 &&
            peer.uid == ::geteuid();
      }
      std::lock_guard lock(server.m_mutex);
      server.m_connections.push_back(entry);
      *socketState = entry;
    } else if (code == MHD_CONNECTION_NOTIFY_CLOSED) {
      auto* entry = static_cast<Connection*>(*socketState);
      {
        std::lock_guard lock(server.m_mutex);
        std::erase(server.m_connections, entry);
      }
      delete entry;
      *socketState = nullptr;
    }
  }

  // With their sizes: a decoded "%00" stays in the text instead of ending it.
  static MHD_Result AddPair(void* cls, MHD_ValueKind kind, const char* key, size_t keySize,
                            const char* value, size_t valueSize) {
    auto* request = static_cast<HttpRequest*>(cls);
    const auto size = [](size_t n) { return static_cast<qsizetype>(n); };
    if (kind == MHD_GET_ARGUMENT_KIND) {
      request->query.append({QString::fromUtf8(key, size(keySize)),
                             value
                                 ? std::optional<QString>(QString::fromUtf8(value, size(valueSize)))
                                 : std::nullopt});
    } else if (kind == MHD_HEADER_KIND) {
      request->headers.insert(QByteArray(key, size(keySize)).toLower(),
                              value ? QByteArray(value, size(valueSize)) : QByteArray());
    }
    return MHD_YES;
  }
};

HttpServer::HttpServer(HttpHandler& handler, RequestFolders& folders, HttpLimits limits,
                       QByteArray token)
    : m_handler(handler),
      m_folders(folders),
      m_limits(limits),
      m_token(std::move(token)),
      m_lastActivity(Clock::now()) {}

HttpServer::~HttpServer() { Stop(); }

bool HttpServer::Start(std::vector<Listener> listeners, QString* error) {
  for (Listener& listener : listeners) {
    auto port = std::make_unique<Port>();
    port->server = this;
    port->listener = listener;
    const unsigned perAddress =
        listener.unixSocket ? 0u : static_cast<unsigned>(m_limits.connectionsPerAddress);
    port->daemon = MHD_start_daemon(
        MHD_USE_THREAD_PER_CONNECTION | MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_POLL |
            MHD_USE_ITC,
        0, nullptr, nullptr, &Callbacks::OnRequest, port.get(), MHD_OPTION_LISTEN_SOCKET,
        listener.fd, MHD_OPTION_CONNECTION_LIMIT, static_cast<unsigned>(m_limits.connections),
        MHD_OPTION_PER_IP_CONNECTION_LIMIT, perAddress, MHD_OPTION_CONNECTION_TIMEOUT,
        static_cast<unsigned>(m_limits.clientTimeoutSeconds), MHD_OPTION_CONNECTION_MEMORY_LIMIT,
        m_limits.headerBytes, MHD_OPTION_NOTIFY_COMPLETED, &Callbacks::OnCompleted, port.get(),
        MHD_OPTION_NOTIFY_CONNECTION, &Callbacks::OnConnection, port.get(), MHD_OPTION_END);
    if (port->daemon == nullptr) {
      *error = QStringLiteral("cannot serve on %1").arg(listener.description);
      ::close(listener.fd);
      continue;
    }
    m_ports.push_back(std::move(port));
  }
  if (m_ports.size() != listeners.size()) {
    Stop();
    return false;
  }
  m_watcher = std::thread([this] { WatchSlowClients(); });
  return true;
}

void HttpServer::StopAccepting() {
  for (auto& port : m_ports) {
    if (port->daemon == nullptr) continue;
    const MHD_socket fd = MHD_quiesce_daemon(port->daemon);
    // Connections waiting to be taken are refused rather than left hanging; the socket
    // itself is closed after the daemon, as the library asks.
    if (fd != MHD_INVALID_SOCKET) ::shutdown(fd, SHUT_RDWR);
    if (!port->listener.socketPath.isEmpty()) {
      QFile::remove(port->listener.socketPath);
      port->listener.socketPath.clear();
    }
  }
}

Clock::time_point HttpServer::LastActivity() const {
  std::lock_guard lock(m_mutex);
  return m_lastActivity;
}

void HttpServer::Stop() {
  {
    std::lock_guard lock(m_mutex);
    m_stopping = true;
  }
  m_wake.notify_all();
  if (m_watcher.joinable()) m_watcher.join();
  for (auto& port : m_ports) {
    if (port->daemon == nullptr) continue;
    MHD_stop_daemon(port->daemon);
    port->daemon = nullptr;
    ::close(port->listener.fd);
    if (!port->listener.socketPath.isEmpty()) QFile::remove(port->listener.socketPath);
  }
  m_ports.clear();
}

void HttpServer::WatchSlowClients() {
  std::unique_lock lock(m_mutex);
  const auto timeout = std::chrono::seconds(m_limits.clientTimeoutSeconds);
  while (!m_stopping) {
    m_wake.wait_for(lock, std::chrono::milliseconds(250));
    const Clock::time_point now = Clock::now();
    for (Connection* connection : m_connections) {
      const auto spent = now - connection->since;
      if (connection->phase == Connection::Phase::Answering || spent <= timeout) continue;
      const double seconds = std::chrono::duration<double>(spent).count();
      const bool slow = connection->phase == Connection::Phase::Headers ||
                        connection->bodyBytes < m_limits.minimumBodyRate * seconds;
      // The connection's thread then sees the end of its stream and closes it; the socket
      // stays its own until then, so the number cannot name another connection.
      if (slow && connection->fd >= 0) ::shutdown(connection->fd, SHUT_RDWR);
    }
  }
}

int HttpServer::Handle(Port& port, MHD_Connection* connection, const char* url, const char* method,
                       const char* uploadData, size_t* uploadSize, void** state) {
  auto* exchange = static_cast<Exchange*>(*state);
  if (exchange == nullptr) {
    exchange = new Exchange;
    exchange->clock.start();
    *state = exchange;
    ++m_requestsUnderWay;
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    exchange->connection = info ? static_cast<Connection*>(info->socket_context) : nullptr;
    HttpRequest& request = exchange->request;
    request.method = method;
    request.path = QString::fromUtf8(url);
    MHD_get_connection_values_n(connection, MHD_GET_ARGUMENT_KIND, &Callbacks::AddPair, &request);
    MHD_get_connection_values_n(connection, MHD_HEADER_KIND, &Callbacks::AddPair, &request);
    request.id = RequestId::Of(request.Header("x-request-id"));
    request.unixSocket = port.listener.unixSocket;
    request.peerIsOwner = exchange->connection && exchange->connection->peerIsOwner;
    request.tokenRequired = port.listener.needsToken;
    request.tokenValid =
        request.tokenRequired && BearerToken::Matches(request.Header("authorization"), m_token);
    {
      std::lock_guard lock(m_mutex);
      if (exchange->connection) {
        exchange->connection->phase = Connection::Phase::Body;
        exchange->connection->since = Clock::now();
        exchange->connection->bodyBytes = 0;
      }
    }
    if (std::optional<HttpAnswer> refusal = m_handler.Check(request)) {
      return Send(connection, *exchange, std::move(*refusal));
    }
    // Only a request that sends something gets a folder for it.
    if (request.method != "POST") return true;
    request.folder = m_folders.Make();
    if (!request.folder.isEmpty()) {
      request.bodyPath = request.folder + QStringLiteral("/body");
      exchange->bodyFd = ::open(QFile::encodeName(request.bodyPath).constData(),
                                O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    }
    if (exchange->bodyFd < 0) {
      return Send(connection, *exchange,
                  HttpAnswer::Error(500, QStringLiteral("the server cannot store the document")));
    }
    return true;
  }

  if (*uploadSize > 0) {
    HttpRequest& request = exchange->request;
    if (request.bodySize + static_cast<qint64>(*uploadSize) > m_limits.maxBodyBytes) {
      // Only a body sent in chunks gets here (a stated length was refused before): the
      // library cannot answer in the middle of a body, so the connection is closed.
      if (m_requestLog) {
        m_requestLog(QStringLiteral("%1 %2: body over %3 bytes, connection closed")
                         .arg(QString::fromLatin1(request.method), request.path)
                         .arg(m_limits.maxBodyBytes),
                     request.id);
      }
      return false;
    }
    // A body where none is asked for is read and dropped.
    if (exchange->bodyFd >= 0 && !exchange->bodyLost &&
        !WriteAll(exchange->bodyFd, uploadData, *uploadSize)) {
      exchange->bodyLost = true;
    }
    request.bodySize += static_cast<qint64>(*uploadSize);
    m_handler.Received(static_cast<qint64>(*uploadSize));
    *uploadSize = 0;
    std::lock_guard lock(m_mutex);
    if (exchange->connection) exchange->connection->bodyBytes = request.bodySize;
    return true;
  }

  {
    std::lock_guard lock(m_mutex);
    if (exchange->connection) exchange->connection->phase = Connection::Phase::Answering;
  }
  if (exchange->bodyFd >= 0) {
    if (::close(exchange->bodyFd) != 0) exchange->bodyLost = true;
    exchange->bodyFd = -1;
  }
  if (exchange->bodyLost) {
    return Send(connection, *exchange,
                HttpAnswer::Error(507, QStringLiteral("the server cannot store the document")));
  }
  return Send(connection, *exchange, m_handler.Answer(exchange->request));
}

int HttpServer::Send(MHD_Connection* connection, Exchange& exchange, HttpAnswer answer) {
  MHD_Response* response = nullptr;
  if (answer.fd >= 0) {
    response = MHD_create_response_from_fd(static_cast<uint64_t>(answer.size), answer.fd);
    if (response == nullptr) ::close(answer.fd);
  } else {
    response = MHD_create_response_from_buffer(static_cast<size_t>(answer.body.size()),
                                               answer.body.data(), MHD_RESPMEM_MUST_COPY);
  }
  if (response == nullptr) return false;
  if (!answer.contentType.isEmpty())
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, answer.contentType.constData());
  for (const auto& [name, value] : answer.headers)
    MHD_add_response_header(response, name.constData(), value.constData());
  MHD_add_response_header(response, "X-Request-Id", exchange.request.id.constData());
  const MHD_Result queued =
      MHD_queue_response(connection, static_cast<unsigned>(answer.status), response);
  MHD_destroy_response(response);
  exchange.answered = true;
  m_handler.Answered(exchange.request, answer.status,
                     answer.fd >= 0 ? answer.size : static_cast<qint64>(answer.body.size()));
  // The answer holds what it sends (an open file, or a copy): the request's folder can go
  // now, before the client has read a byte.
  RequestFolders::Remove(exchange.request.folder);
  exchange.request.folder.clear();
  if (m_requestLog) {
    const HttpRequest& request = exchange.request;
    m_requestLog(QStringLiteral("%1 %2 %3 %4 (%5 s)")
                     .arg(QString::fromLatin1(request.method), request.path)
                     .arg(answer.status)
                     .arg(QString::fromLatin1(ReasonText(answer.status)))
                     .arg(exchange.clock.nsecsElapsed() / 1e9, 0, 'f', 2),
                 request.id);
  }
  return queued == MHD_YES;
}

void HttpServer::Finish(Exchange* exchange, bool clientGone) {
  if (exchange == nullptr) return;
  if (clientGone) m_handler.ClientGone(exchange->request);
  if (exchange->bodyFd >= 0) ::close(exchange->bodyFd);
  RequestFolders::Remove(exchange->request.folder);
  {
    std::lock_guard lock(m_mutex);
    m_lastActivity = Clock::now();
    if (exchange->connection) {
      // The next request on a kept-alive connection gets the same time for its headers.
      exchange->connection->phase = Connection::Phase::Headers;
      exchange->connection->since = Clock::now();
    }
  }
  delete exchange;
  --m_requestsUnderWay;
}

}  // namespace tessaly
