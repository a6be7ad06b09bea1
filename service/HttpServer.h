#pragma once

#include <QByteArray>
#include <QList>
#include <QMultiHash>
#include <QString>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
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
  /// Connections at once, on each listener. An idle connection costs memory only.
  int connections = 1024;
  /// Connections at once from one TCP address; 0: no limit besides `connections`. A load
  /// balancer or an application server sends everything from one address.
  int connectionsPerAddress = 0;
  /// Threads that serve a listener's connections; none of them ever waits for an office.
  int threads = 2;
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
  /// A refusal from Check that is sent only once the request's body has been read (and
  /// dropped), so that the connection stays usable: a client that sends its body before
  /// reading then gets the answer, not a reset.
  bool afterBody = false;

  void AddHeader(const QByteArray& name, const QByteArray& value) { headers.append({name, value}); }

  /// `{"error": "message"}` with `status`.
  static HttpAnswer Error(int status, const QString& message);
  static HttpAnswer Json(int status, const QByteArray& json);
};

/// Where the answer to one request goes when it is not made at once.
class HttpResponder {
 public:
  virtual ~HttpResponder() = default;
  /// Sends the answer, from any thread, once. When the client has gone it is dropped
  /// (its file closed).
  virtual void Send(HttpAnswer answer) = 0;
  /// Whether the client has gone before its answer.
  virtual bool ClientGone() const = 0;
  /// `onGone` is called once, on a thread of the server's, if the client goes while its
  /// answer is awaited (at once when it has gone already). It must not wait.
  virtual void OnClientGone(std::function<void()> onGone) = 0;
};

/// What the server answers; called from the server's few threads, which must never wait.
class HttpHandler {
 public:
  virtual ~HttpHandler() = default;
  /// Once the headers are in: an answer that ends the request at once, before its body and
  /// closing the connection (a refusal; unless `afterBody`), or nothing to take its body
  /// and then Answer.
  virtual std::optional<HttpAnswer> Check(const HttpRequest& request) = 0;
  /// Once the body is in: answers through `responder`, at once or later from another
  /// thread (a document waits for an office). The request lives until the answer is sent
  /// or the client has gone, whichever comes first.
  virtual void Answer(const HttpRequest& request, std::shared_ptr<HttpResponder> responder) = 0;

  /// For counting: each answer as it is sent (the server's own too), with its body's size;
  /// body bytes as they arrive.
  virtual void Answered(const HttpRequest& /*request*/, int /*status*/, qint64 /*bytes*/) {}
  virtual void Received(qint64 /*bytes*/) {}
};

/// HTTP/1.1 on sockets handed to it, through libmicrohttpd driven by epoll on a few
/// threads: a request whose answer waits has its connection suspended until the answer
/// comes, so that a connection costs memory, not a thread.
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
  /// Ends every connection (those still awaiting an answer get none) and the threads.
  void Stop();

  /// For the log: a line for each request answered ("POST /convert 200 0.31 s"), with the
  /// request's id.
  void SetRequestLog(std::function<void(const QString&, const QByteArray&)> log) {
    m_requestLog = std::move(log);
  }

 private:
  struct Connection;
  struct Exchange;
  class Waiter;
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
  /// A chunked body over the limit: 413 written to the socket and the connection closed.
  void RefuseOversizedBody(Exchange& exchange);
  void Finish(Exchange* exchange);
  /// Cuts slow clients off, and tells of clients that go while their answer is awaited.
  void Watch();
  /// False when the server stops.
  bool WatchForGoing(const std::shared_ptr<Waiter>& waiter);
  void StopWatchingForGoing(int fd);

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
  std::thread m_watcher;
  /// The connections suspended while their answer is awaited, by socket, in `m_going`.
  std::map<int, std::shared_ptr<Waiter>> m_awaiting;
  int m_going = -1;
};

}  // namespace tessaly
