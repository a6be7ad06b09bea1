#pragma once

#include <QByteArray>
#include <QList>
#include <QMultiHash>
#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

struct MHD_Daemon;
struct MHD_Connection;

namespace tessaly {

class RequestFolders;

/// A listening socket the server answers on.
struct Listener {
  int fd = -1;
  /// A Unix socket: only there may a peer of the server's own user name server paths.
  bool unixSocket = false;
  /// TCP requests here must carry the bearer token.
  bool needsToken = false;
  /// For messages: "unix:/run/user/1000/tessaly/tessaly.sock", "http://127.0.0.1:8080".
  QString description;
  /// The socket file to remove at the end; empty for sockets that are not ours (systemd's).
  QString socketPath;
};

/// What the server accepts from its clients, so that none can hold it up alone.
struct HttpLimits {
  /// Connections at once, over every listener.
  int connections = 64;
  /// Connections at once from one TCP address.
  int connectionsPerAddress = 16;
  /// A client that sends nothing for this long is cut off; so is one whose headers are not
  /// complete after it, or whose body arrives more slowly than `minimumBodyRate` after it.
  int clientTimeoutSeconds = 30;
  qint64 minimumBodyRate = 16 * 1024;
  /// Room for a request's line and headers (and the server's own bookkeeping of it).
  size_t headerBytes = 32 * 1024;
  /// The largest body taken.
  qint64 maxBodyBytes = 100LL * 1024 * 1024;
};

/// One request as the server passed it on.
struct HttpRequest {
  QByteArray method;
  QString path;
  /// The query's parameters in their order, decoded; a parameter without "=" has no value.
  QList<std::pair<QString, std::optional<QString>>> query;
  /// Header names in lower case; a header sent twice is here twice.
  QMultiHash<QByteArray, QByteArray> headers;
  /// What the request is known by in its answer (X-Request-Id) and in the log.
  QByteArray id;
  bool unixSocket = false;
  /// On a Unix socket, from a process of the server's own user.
  bool peerIsOwner = false;
  /// A token is asked for here, and whether the request carries the right one.
  bool tokenRequired = false;
  bool tokenValid = false;
  /// The request's private folder (0700), made for POST requests and removed with
  /// everything in it as soon as the answer is made, or when the request fails.
  QString folder;
  /// The body, stored in `folder`; empty when there was none.
  QString bodyPath;
  qint64 bodySize = 0;

  QByteArray Header(const char* lowerCaseName) const { return headers.value(lowerCaseName); }
};

/// An answer: bytes, or the content of an open file, which the server closes when sent.
struct HttpAnswer {
  int status = 200;
  QByteArray contentType;
  QByteArray body;
  int fd = -1;
  qint64 size = 0;
  QList<std::pair<QByteArray, QByteArray>> headers;

  void AddHeader(const QByteArray& name, const QByteArray& value) { headers.append({name, value}); }

  /// `{"error": "message"}` with `status`.
  static HttpAnswer Error(int status, const QString& message);
  static HttpAnswer Json(int status, const QByteArray& json);
};

/// What the server answers; called from the connection threads, many at once.
class HttpHandler {
 public:
  virtual ~HttpHandler() = default;
  /// Once the headers are in: an answer that ends the request at once, before its body and
  /// closing the connection (a refusal), or nothing to take its body and then Answer.
  virtual std::optional<HttpAnswer> Check(const HttpRequest& request) = 0;
  /// Once the body is in.
  virtual HttpAnswer Answer(const HttpRequest& request) = 0;

  /// For counting: each answer as it is queued (the server's own too), with its body's
  /// size; body bytes as they arrive; a request whose client went before it had its
  /// answer whole.
  virtual void Answered(const HttpRequest& /*request*/, int /*status*/, qint64 /*bytes*/) {}
  virtual void Received(qint64 /*bytes*/) {}
  virtual void ClientGone(const HttpRequest& /*request*/) {}
};

/// HTTP/1.1 on sockets handed to it, through libmicrohttpd: a thread per connection, so
/// an answer may wait for an office.
class HttpServer {
 public:
  /// `token`: the bearer token asked for on listeners that need one (never logged).
  HttpServer(HttpHandler& handler, RequestFolders& folders, HttpLimits limits, QByteArray token);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  /// Starts answering on `listeners`, whose sockets it then owns. Returns false and sets
  /// `error` when the library refuses one.
  bool Start(std::vector<Listener> listeners, QString* error);
  /// Takes no new connections: the sockets stop listening and the socket files are
  /// removed. Requests under way go on.
  void StopAccepting();
  /// Requests begun and not yet answered completely.
  int RequestsUnderWay() const { return m_requestsUnderWay.load(); }
  /// When the last request ended (or the server started).
  std::chrono::steady_clock::time_point LastActivity() const;
  /// Ends every connection and waits for their threads; the handler must not be waiting
  /// for anything by then.
  void Stop();

  /// For the log: a line for each request answered ("POST /convert 200 0.31 s"), with the
  /// request's id.
  void SetRequestLog(std::function<void(const QString&, const QByteArray&)> log) {
    m_requestLog = std::move(log);
  }

 private:
  struct Connection;
  struct Exchange;
  struct Port {
    HttpServer* server = nullptr;
    Listener listener;
    MHD_Daemon* daemon = nullptr;
  };

  // The library's callbacks, which reach the members below.
  struct Callbacks;
  friend struct Callbacks;

  int Handle(Port& port, MHD_Connection* connection, const char* url, const char* method,
             const char* uploadData, size_t* uploadSize, void** state);
  int Send(MHD_Connection* connection, Exchange& exchange, HttpAnswer answer);
  void Finish(Exchange* exchange, bool clientGone);
  void WatchSlowClients();

  HttpHandler& m_handler;
  RequestFolders& m_folders;
  HttpLimits m_limits;
  QByteArray m_token;
  std::vector<std::unique_ptr<Port>> m_ports;
  std::function<void(const QString&, const QByteArray&)> m_requestLog;
  std::atomic<int> m_requestsUnderWay{0};
  mutable std::mutex m_mutex;
  std::vector<Connection*> m_connections;
  std::chrono::steady_clock::time_point m_lastActivity;
  bool m_stopping = false;
  std::condition_variable m_wake;
  std::thread m_watcher;
};

}  // namespace tessaly
