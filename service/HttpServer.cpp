#include "service/HttpServer.h"

#include <fcntl.h>
#include <microhttpd.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

#include "platform/NativePath.h"
#include "service/BearerToken.h"
#include "service/RequestFolders.h"
#include "service/RequestId.h"

namespace tessaly {

namespace {

using Clock = std::chrono::steady_clock;

// How long the rest of a body over the limit is read and dropped after the refusal, so that
// the client reads the refusal rather than a reset.
constexpr auto kDrainAfterRefusal = std::chrono::seconds(5);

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

// The answer of a request that is not made at once, and the connection suspended until it
// comes (or its client goes).
class HttpServer::Waiter : public HttpResponder, public std::enable_shared_from_this<Waiter> {
 public:
  Waiter(HttpServer& server, MHD_Connection* connection, int fd)
      : m_server(server), m_connection(connection), m_fd(fd) {}

  void Send(HttpAnswer answer) override {
    std::unique_lock lock(m_mutex);
    if (m_answer || m_gone) {
      lock.unlock();
      if (answer.fd >= 0) ::close(answer.fd);
      return;
    }
    m_answer = std::move(answer);
    m_onGone = nullptr;
    ResumeLocked();
  }

  bool ClientGone() const override {
    std::lock_guard lock(m_mutex);
    return m_gone;
  }

  void OnClientGone(std::function<void()> onGone) override {
    std::unique_lock lock(m_mutex);
    if (m_answer) return;
    if (!m_gone) {
      m_onGone = std::move(onGone);
      return;
    }
    lock.unlock();
    onGone();
  }

  // On the connection's thread once the handler has returned: false when the connection
  // is suspended until the answer comes, true when it is there already (or the client
  // has gone).
  bool SuspendUnlessDone() {
    std::lock_guard lock(m_mutex);
    if (m_answer || m_gone) return true;
    // A server that stops suspends nothing more: it could not stop with it suspended.
    if (!m_server.WatchForGoing(shared_from_this())) {
      m_gone = true;
      return true;
    }
    m_suspended = true;
    MHD_suspend_connection(m_connection);
    return false;
  }

  // The answer to send; none when the client has gone.
  std::optional<HttpAnswer> TakeAnswer() {
    std::lock_guard lock(m_mutex);
    std::optional<HttpAnswer> answer = std::move(m_answer);
    m_answer.reset();
    if (!answer) m_gone = true;
    return answer;
  }

  // No answer will be sent: the client went (`tell` the handler) or the server stops.
  void Abandon(bool tell) {
    std::function<void()> onGone;
    {
      std::lock_guard lock(m_mutex);
      if (m_answer || m_gone) return;
      m_gone = true;
      onGone = std::move(m_onGone);
      m_onGone = nullptr;
      ResumeLocked();
    }
    if (tell && onGone) onGone();
  }

  // The exchange is over: nothing of it may be reached any more.
  void End() {
    std::optional<HttpAnswer> unsent;
    {
      std::lock_guard lock(m_mutex);
      m_gone = true;
      m_onGone = nullptr;
      unsent = std::move(m_answer);
      m_answer.reset();
    }
    if (unsent && unsent->fd >= 0) ::close(unsent->fd);
  }

  int Fd() const { return m_fd; }

 private:
  void ResumeLocked() {
    if (!m_suspended) return;
    m_suspended = false;
    m_server.StopWatchingForGoing(m_fd);
    MHD_resume_connection(m_connection);
  }

  HttpServer& m_server;
  MHD_Connection* const m_connection;
  const int m_fd;
  mutable std::mutex m_mutex;
  std::optional<HttpAnswer> m_answer;
  std::function<void()> m_onGone;
  bool m_suspended = false;
  bool m_gone = false;
};

// One request from its headers to its end.
struct HttpServer::Exchange {
  HttpRequest request;
  Connection* connection = nullptr;
  int bodyFd = -1;
  bool bodyLost = false;
  /// A refusal sent once the body has been read and dropped.
  std::optional<HttpAnswer> refusal;
  /// The body went over the limit and was refused: the rest is dropped, for a while.
  std::optional<Clock::time_point> oversizedSince;
  std::shared_ptr<Waiter> waiter;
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

  static void OnCompleted(void* cls, MHD_Connection*, void** state, MHD_RequestTerminationCode) {
    auto* port = static_cast<Port*>(cls);
    port->server->Finish(static_cast<Exchange*>(*state));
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
      // A value may be a path, whose bytes need not be UTF-8: every byte is kept.
      request->query.append({QString::fromUtf8(key, size(keySize)),
                             value ? std::optional<QString>(
                                         NativePath::Decode(QByteArrayView(value, size(valueSize))))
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
  m_going = ::epoll_create1(EPOLL_CLOEXEC);
  for (Listener& listener : listeners) {
    auto port = std::make_unique<Port>();
    port->server = this;
    port->listener = listener;
    const unsigned perAddress =
        listener.unixSocket ? 0u
                            : static_cast<unsigned>(std::max(0, m_limits.connectionsPerAddress));
    // epoll on a few threads; a connection whose answer waits is suspended meanwhile.
    port->daemon = MHD_start_daemon(
        MHD_USE_EPOLL_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_ITC, 0, nullptr, nullptr,
        &Callbacks::OnRequest, port.get(), MHD_OPTION_LISTEN_SOCKET, listener.fd,
        MHD_OPTION_THREAD_POOL_SIZE, static_cast<unsigned>(std::max(1, m_limits.threads)),
        MHD_OPTION_CONNECTION_LIMIT, static_cast<unsigned>(m_limits.connections),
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
  if (m_going < 0 || m_ports.size() != listeners.size()) {
    if (m_going < 0) *error = QStringLiteral("cannot watch the connections");
    Stop();
    return false;
  }
  m_watcher = std::thread([this] { Watch(); });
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
  std::vector<std::shared_ptr<Waiter>> awaiting;
  {
    std::lock_guard lock(m_mutex);
    m_stopping = true;
    for (const auto& [fd, waiter] : m_awaiting) awaiting.push_back(waiter);
  }
  if (m_watcher.joinable()) m_watcher.join();
  // The library stops only with no connection suspended.
  for (const auto& waiter : awaiting) waiter->Abandon(false);
  for (auto& port : m_ports) {
    if (port->daemon == nullptr) continue;
    MHD_stop_daemon(port->daemon);
    port->daemon = nullptr;
    ::close(port->listener.fd);
    if (!port->listener.socketPath.isEmpty()) QFile::remove(port->listener.socketPath);
  }
  m_ports.clear();
  if (m_going >= 0) ::close(m_going);
  m_going = -1;
}

bool HttpServer::WatchForGoing(const std::shared_ptr<Waiter>& waiter) {
  std::lock_guard lock(m_mutex);
  if (m_stopping) return false;
  m_awaiting[waiter->Fd()] = waiter;
  // A peer that closes (or half-closes) its end has given up waiting for the answer.
  epoll_event event{};
  event.events = EPOLLRDHUP;
  event.data.fd = waiter->Fd();
  ::epoll_ctl(m_going, EPOLL_CTL_ADD, waiter->Fd(), &event);
  return true;
}

void HttpServer::StopWatchingForGoing(int fd) {
  std::lock_guard lock(m_mutex);
  m_awaiting.erase(fd);
  ::epoll_ctl(m_going, EPOLL_CTL_DEL, fd, nullptr);
}

void HttpServer::Watch() {
  const auto timeout = std::chrono::seconds(m_limits.clientTimeoutSeconds);
  epoll_event events[64];
  for (;;) {
    const int count = ::epoll_wait(m_going, events, 64, 250);
    std::vector<std::shared_ptr<Waiter>> gone;
    std::unique_lock lock(m_mutex);
    if (m_stopping) return;
    for (int i = 0; i < count; ++i) {
      const auto found = m_awaiting.find(events[i].data.fd);
      if (found != m_awaiting.end()) gone.push_back(found->second);
    }
    const Clock::time_point now = Clock::now();
    for (Connection* connection : m_connections) {
      const auto spent = now - connection->since;
      if (connection->phase == Connection::Phase::Answering || spent <= timeout) continue;
      const double seconds = std::chrono::duration<double>(spent).count();
      const bool slow = connection->phase == Connection::Phase::Headers ||
                        connection->bodyBytes < m_limits.minimumBodyRate * seconds;
      // The library then sees the end of its stream and closes it; the socket stays its
      // own until then, so the number cannot name another connection.
      if (slow && connection->fd >= 0) ::shutdown(connection->fd, SHUT_RDWR);
    }
    lock.unlock();
    // Resuming the connection lets the library close it, and the request end.
    for (const auto& waiter : gone) waiter->Abandon(true);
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
      // A client that waits for "100 Continue" has sent no body yet: it can be answered now.
      const bool bodyComing = (request.Header("content-length").toLongLong() > 0 ||
                               !request.Header("transfer-encoding").isEmpty()) &&
                              request.Header("expect").toLower() != "100-continue";
      if (!refusal->afterBody || !bodyComing)
        return Send(connection, *exchange, std::move(*refusal));
      exchange->refusal = std::move(refusal);
      return true;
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
    if (exchange->oversizedSince) {
      *uploadSize = 0;
      return Clock::now() - *exchange->oversizedSince < kDrainAfterRefusal;
    }
    if (request.bodySize + static_cast<qint64>(*uploadSize) > m_limits.maxBodyBytes) {
      // Only a body sent in chunks gets here (a stated length was refused before).
      RefuseOversizedBody(*exchange);
      *uploadSize = 0;
      return true;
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

  if (exchange->waiter) {
    // Resumed: the answer has come, or the client has gone.
    std::optional<HttpAnswer> answer = exchange->waiter->TakeAnswer();
    return answer ? Send(connection, *exchange, std::move(*answer)) : false;
  }
  {
    std::lock_guard lock(m_mutex);
    if (exchange->connection) exchange->connection->phase = Connection::Phase::Answering;
  }
  if (exchange->bodyFd >= 0) {
    if (::close(exchange->bodyFd) != 0) exchange->bodyLost = true;
    exchange->bodyFd = -1;
  }
  // The refusal over the limit is sent already: the connection ends.
  if (exchange->oversizedSince) return false;
  if (exchange->refusal) return Send(connection, *exchange, std::move(*exchange->refusal));
  if (exchange->bodyLost) {
    return Send(connection, *exchange,
                HttpAnswer::Error(507, QStringLiteral("the server cannot store the document")));
  }
  const int fd = exchange->connection ? exchange->connection->fd : -1;
  exchange->waiter = std::make_shared<Waiter>(*this, connection, fd);
  m_handler.Answer(exchange->request, exchange->waiter);
  if (!exchange->waiter->SuspendUnlessDone()) return true;
  std::optional<HttpAnswer> answer = exchange->waiter->TakeAnswer();
  return answer ? Send(connection, *exchange, std::move(*answer)) : false;
}

void HttpServer::RefuseOversizedBody(Exchange& exchange) {
  exchange.oversizedSince = Clock::now();
  if (exchange.bodyFd >= 0) ::close(exchange.bodyFd);
  exchange.bodyFd = -1;
  RequestFolders::Remove(exchange.request.folder);
  exchange.request.folder.clear();
  // The library answers only once the whole body is in, which a client sending without
  // end never lets happen: the refusal goes straight to the socket, and the connection is
  // closed once the client has had the time to read it.
  const HttpAnswer refusal =
      HttpAnswer::Error(413, QStringLiteral("the document is larger than %1 MB")
                                 .arg(m_limits.maxBodyBytes / (1024 * 1024)));
  const QByteArray message = QByteArrayLiteral("HTTP/1.1 413 ") + ReasonText(413) +
                             QByteArrayLiteral("\r\nContent-Type: ") + refusal.contentType +
                             QByteArrayLiteral("\r\nX-Request-Id: ") + exchange.request.id +
                             QByteArrayLiteral("\r\nContent-Length: ") +
                             QByteArray::number(refusal.body.size()) +
                             QByteArrayLiteral("\r\nConnection: close\r\n\r\n") + refusal.body;
  const int fd = exchange.connection ? exchange.connection->fd : -1;
  if (fd >= 0) {
    (void)::send(fd, message.constData(), static_cast<size_t>(message.size()),
                 MSG_NOSIGNAL | MSG_DONTWAIT);
    ::shutdown(fd, SHUT_WR);
  }
  if (m_requestLog) {
    m_requestLog(QStringLiteral("%1 %2 413 %3 (%4 s): body over %5 bytes")
                     .arg(QString::fromLatin1(exchange.request.method), exchange.request.path,
                          QString::fromLatin1(ReasonText(413)),
                          QString::number(exchange.clock.nsecsElapsed() / 1e9, 'f', 2),
                          QString::number(m_limits.maxBodyBytes)),
                 exchange.request.id);
  }
  m_handler.Answered(exchange.request, 413, refusal.body.size());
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
  m_handler.Answered(exchange.request, answer.status,
                     answer.fd >= 0 ? answer.size : static_cast<qint64>(answer.body.size()));
  // The answer holds what it sends (an open file, or a copy): the request's folder can go
  // now, before the client has read a byte.
  RequestFolders::Remove(exchange.request.folder);
  exchange.request.folder.clear();
  if (m_requestLog) {
    const HttpRequest& request = exchange.request;
    m_requestLog(
        QStringLiteral("%1 %2 %3 %4 (%5 s)")
            .arg(QString::fromLatin1(request.method), request.path, QString::number(answer.status),
                 QString::fromLatin1(ReasonText(answer.status)),
                 QString::number(exchange.clock.nsecsElapsed() / 1e9, 'f', 2)),
        request.id);
  }
  return queued == MHD_YES;
}

void HttpServer::Finish(Exchange* exchange) {
  if (exchange == nullptr) return;
  if (exchange->waiter) exchange->waiter->End();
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
