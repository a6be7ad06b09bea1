/*
 * Runs the "serve" command. Run creates the QCoreApplication and SignalWatcher, then parses the
 * options, reads the token, opens the log and the listeners, and passes all of them to Serve.
 * Serve chains the office factory, OfficeConversions, ServiceApi and HttpServer, and serves on the
 * Qt event loop until a signal or idleness quits it. It then ends in order: the API closes,
 * accepting stops, requests under way get a bounded wait, and the offices, server and request
 * folders go. An EndDeadline thread bounds that ending by exiting the process if it overruns.
 */
#include "service/ServeCommand.h"

#include <malloc.h>
#include <sys/resource.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "conversion/page/PageOptions.h"
#include "core/ConversionLimits.h"
#include "core/TimeStampedLog.h"
#include "platform/ServiceSocket.h"
#include "platform/SignalWatcher.h"
#include "service/BearerToken.h"
#include "service/HttpServer.h"
#include "service/Listeners.h"
#include "service/Metrics.h"
#include "service/OfficeConversions.h"
#include "service/RequestFolders.h"
#include "service/ServiceApi.h"

namespace tessaly {

namespace {

const char* const kHelpDescription =
    "Converts spreadsheets sent over HTTP to HTML, with offices kept running between\n"
    "requests.";

// The "%1" is filled in by Parse with the page options' query syntax, as wrapped by Wrapped.
const char* const kHelpDetails =
    "\n"
    "The service listens on a Unix socket, by default $XDG_RUNTIME_DIR/tessaly/tessaly.sock\n"
    "(its folder 0700, the socket 0600: only this user reaches it), and with --listen also\n"
    "on TCP. An address other than a loopback one is served only with --token-file: every\n"
    "conversion request there must carry \"Authorization: Bearer TOKEN\". Started by\n"
    "systemd with sockets of its own (socket activation), it serves those instead.\n"
    "\n"
    "POST /convert takes the document as its body; the query names it (name=FILE.ods)\n"
    "and says what to write with the page options of \"tessaly convert\", by the same\n"
    "names and values: %1.\n"
    "The answer is the page (text/html) when there is one page without pictures, else a\n"
    "zip of the pages and pictures, named as \"tessaly convert\" names them. On the Unix\n"
    "socket, a process of this user may name files instead: source=PATH&output=PATH\n"
    "(what \"tessaly convert --server\" does). GET /health tells how the offices are;\n"
    "GET /ready answers 200 only while an office is up and the queue has room (503\n"
    "otherwise), GET /metrics gives counters in the Prometheus text format, GET /version\n"
    "the version, GET / is a page to convert a file from a browser.\n"
    "Failures answer {\"error\": \"...\"} with the status that fits: 400 wrong request,\n"
    "401 token, 403 path request where none is allowed, 404, 405, 411, 413 larger than\n"
    "--max-size, 422 the document cannot be converted, 429 more than --queue waiting,\n"
    "502 the office ended under it, 503 no office or shutting down, 504 the office took\n"
    "longer than --timeout.\n"
    "\n"
    "Every answer carries X-Request-Id: the client's own when it sent a usable one (up to\n"
    "128 printable characters), else a new one; the log's lines about a request name it.\n"
    "\n"
    "Each request's document and results live in a private folder that is removed when\n"
    "the answer is sent. SIGTERM or SIGINT stop it in order: no new connections, requests\n"
    "under way finish (for at most --timeout seconds), the offices stop, the socket is\n"
    "removed, exit status 0; whatever a request is doing, within --timeout + 5 seconds.\n";

// `text` broken into lines of at most 88 characters at its spaces, the first line's start
// being taken by what precedes it in the help.
QString Wrapped(const QString& text) {
  QString wrapped;
  // Counting starts at the width of the text that precedes "%1" on its help line. The first
  // wrapped line therefore fits 88 columns together with that prefix.
  qsizetype line = static_cast<qsizetype>(std::strlen("names and values: "));
  for (const QString& word : text.split(u' ')) {
    // Example: with line at 18, a 71-character word gives 18 + 1 + 71 = 90 > 88, so it goes on a
    // new line. A word longer than 88 still goes in whole.
    if (line + 1 + word.size() > 88) {
      wrapped += u'\n';
      line = 0;
    } else if (!wrapped.isEmpty()) {
      wrapped += u' ';
      ++line;
    }
    wrapped += word;
    line += word.size();
  }
  return wrapped;
}

// Reads the option's value as a whole number no lower than minimum, passing the option's first
// name along to WholeNumberOption.
int Number(const QCommandLineParser& parser, const QCommandLineOption& option, int minimum) {
  return WholeNumberOption(parser.value(option), option.names().constFirst(), minimum);
}

// Once armed, ends the process at its deadline whatever still runs (a call the office never
// answers, a file that never opens), after `last` has removed what would be left behind.
class EndDeadline {
 public:
  EndDeadline() = default;
  // Sets m_done under the lock and wakes an armed thread so its wait returns at once, then joins
  // it. If Arm was never called, there is no thread to join.
  ~EndDeadline() {
    {
      std::lock_guard lock(m_mutex);
      m_done = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) m_thread.join();
  }
  EndDeadline(const EndDeadline&) = delete;
  EndDeadline& operator=(const EndDeadline&) = delete;

  // Call at most once: assigning a new std::thread over a joinable one ends the program with
  // std::terminate.
  void Arm(std::chrono::seconds after, std::function<void()> last) {
    m_thread = std::thread([this, after, last = std::move(last)] {
      std::unique_lock lock(m_mutex);
      // The predicate makes a spurious wakeup keep waiting. A true result means the destructor
      // came first; on timeout, last runs and _exit ends the process without running destructors
      // or exit handlers.
      if (m_wake.wait_for(lock, after, [this] { return m_done; })) return;
      last();
      ::_exit(0);
    });
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_wake;
  // Guarded by m_mutex; it is set only by the destructor.
  bool m_done = false;
  std::thread m_thread;
};

// Connections cost a file each: the limit of open files is raised as far as allowed, and
// what it allows sizes the connections.
int ConnectionsAllowed(size_t listeners) {
  rlimit files{};
  // If the limit cannot be read, 1024 connections per listener are assumed.
  if (::getrlimit(RLIMIT_NOFILE, &files) != 0) return 1024;
  // The soft limit is raised to the hard one, then reread, because setrlimit may refuse and leave
  // the old value in place.
  if (files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);
    ::getrlimit(RLIMIT_NOFILE, &files);
  }
  // Room for the offices' pipes, documents and the server's own files.
  constexpr rlim_t kReserved = 256;
  // Example: a limit of 4096 leaves 3840; with two listeners that is 1920 each. Any limit up to
  // 512 gives 256, and the result is always clamped to 64..10000.
  const rlim_t room = files.rlim_cur > 2 * kReserved ? files.rlim_cur - kReserved : kReserved;
  return static_cast<int>(std::clamp<rlim_t>(room / std::max<size_t>(1, listeners), 64, 10000));
}

// Serves until an ending signal, or until `idleExitSeconds` (when above 0) pass without a
// request; what a busy spell left free goes back to the system once it is over.
void ServeUntilTold(HttpServer& server, int idleExitSeconds, TimeStampedLog& log,
                    SignalWatcher& endingSignals) {
  QCoreApplication* const application = QCoreApplication::instance();
  // A signal makes the event loop quit, which returns control to Serve's orderly end.
  QObject::connect(&endingSignals, &SignalWatcher::Received, application, &QCoreApplication::quit);
  QTimer giveBack;
  // trimmedAfter is the activity time at the last trim, so memory is trimmed once per busy spell,
  // not every second.
  auto trimmedAfter = server.LastActivity();
  QObject::connect(&giveBack, &QTimer::timeout, application, [&] {
    const auto last = server.LastActivity();
    // Trims only when nothing is under way, there was activity since the last trim, and it has
    // been quiet for over 2 s.
    if (server.RequestsUnderWay() == 0 && last != trimmedAfter &&
        std::chrono::steady_clock::now() - last > std::chrono::seconds(2)) {
      ::malloc_trim(0);
      trimmedAfter = last;
    }
  });
  giveBack.start(1000);
  QTimer idleCheck;
  if (idleExitSeconds > 0) {
    // Checked once a second, so the exit comes up to about a second after idleExitSeconds. A
    // request under way always defers it.
    QObject::connect(&idleCheck, &QTimer::timeout, application, [&] {
      const auto idle = std::chrono::steady_clock::now() - server.LastActivity();
      if (server.RequestsUnderWay() == 0 && idle >= std::chrono::seconds(idleExitSeconds)) {
        log.Write(QStringLiteral("no request for %1 s: ending").arg(idleExitSeconds));
        application->quit();
      }
    });
    idleCheck.start(1000);
  }
  // If a signal came during startup, the loop is skipped and the orderly end follows at once.
  if (!SignalWatcher::Pending()) QCoreApplication::exec();
}

}  // namespace

ServeCommand::ServeCommand(OfficeFactoryMaker offices)
    : m_offices(std::move(offices)),
      m_line(QStringLiteral("tessaly serve"), QStringLiteral(" [OPTION]..."),
             QString::fromUtf8(kHelpDescription)),
      m_officeOptions(QStringLiteral("Keep N offices"), QStringLiteral("document")),
      m_socket(QStringLiteral("socket"),
               QStringLiteral("Listen on the Unix socket PATH instead of "
                              "$XDG_RUNTIME_DIR/tessaly/tessaly.sock."),
               QStringLiteral("PATH")),
      m_listen(QStringLiteral("listen"),
               QStringLiteral("Also listen on TCP, HOST:PORT (a loopback address, or any with "
                              "--token-file)."),
               QStringLiteral("HOST:PORT")),
      m_tokenFile(QStringLiteral("token-file"),
                  QStringLiteral("TCP conversion requests must carry the token on FILE's first "
                                 "line."),
                  QStringLiteral("FILE")),
      m_idleExit(QStringLiteral("idle-exit"),
                 QStringLiteral("End after SECONDS without a request (default 0: never)."),
                 QStringLiteral("SECONDS")),
      m_maxSize(QStringLiteral("max-size"),
                QStringLiteral("Refuse documents larger than MB megabytes (default 100)."),
                QStringLiteral("MB")),
      m_queue(QStringLiteral("queue"),
              QStringLiteral("Refuse a document when N are waiting for an office already "
                             "(default 32)."),
              QStringLiteral("N")),
      m_clientTimeout(QStringLiteral("client-timeout"),
                      QStringLiteral("Cut off a client that sends nothing, or not its headers, "
                                     "for SECONDS (default 30)."),
                      QStringLiteral("SECONDS")),
      m_connections(QStringLiteral("connections"),
                    QStringLiteral("Keep at most N connections open on each listener (default: "
                                   "as many as the limit of open files allows, at most 10000)."),
                    QStringLiteral("N")),
      m_connectionsPerAddress(QStringLiteral("connections-per-address"),
                              QStringLiteral("Keep at most N connections open from one TCP "
                                             "address (default: no limit besides "
                                             "--connections)."),
                              QStringLiteral("N")),
      m_verbose({QStringLiteral("v"), QStringLiteral("verbose")},
                QStringLiteral("Also tell every request.")),
      m_log(QStringLiteral("log"),
            QStringLiteral("Append what is told, with time stamps, to FILE."),
            QStringLiteral("FILE")),
      m_logFormat(QStringLiteral("log-format"),
                  QStringLiteral("Tell it as text (the default) or as json: one JSON object a "
                                 "line."),
                  QStringLiteral("text|json")) {
  // The office options come from OfficeOptionSet and sit among the service's own options in this
  // list.
  m_line.Parser().addOptions(
      {m_socket, m_listen, m_tokenFile, m_idleExit, m_maxSize, m_queue, m_clientTimeout,
       m_connections, m_connectionsPerAddress, m_officeOptions.jobs, m_officeOptions.timeout,
       m_officeOptions.memoryLimit, m_officeOptions.restartAfter, m_verbose, m_log, m_logFormat});
}

std::optional<ServeCommand::Settings> ServeCommand::Parse(const QStringList& arguments) {
  // A false result means help or the version was shown; Run then exits with 0.
  if (!m_line.Parse(arguments,
                    QString::fromUtf8(kHelpDetails).arg(Wrapped(PageOptions::QuerySyntax())))) {
    return std::nullopt;
  }
  const QCommandLineParser& parser = m_line.Parser();
  if (!parser.positionalArguments().isEmpty()) {
    throw UsageError{QStringLiteral("takes no arguments besides its options, not \"%1\"")
                         .arg(parser.positionalArguments().front())};
  }
  // Settings start from the defaults in its declaration, and only the options given override them.
  Settings options;
  options.socketPath = parser.value(m_socket);
  if (parser.isSet(m_socket) && options.socketPath.isEmpty())
    throw UsageError{QStringLiteral("--socket names no path")};
  options.listen = parser.value(m_listen);
  options.tokenFile = parser.value(m_tokenFile);
  if (parser.isSet(m_tokenFile) && options.tokenFile.isEmpty())
    throw UsageError{QStringLiteral("--token-file names no file")};
  // A minimum of 0 is allowed for idle-exit (0 means never) and queue (0 makes ServiceApi admit
  // only as many documents as there are jobs). The other numbers must be at least 1.
  if (parser.isSet(m_idleExit)) options.idleExitSeconds = Number(parser, m_idleExit, 0);
  if (parser.isSet(m_maxSize)) options.maxSizeMb = Number(parser, m_maxSize, 1);
  if (parser.isSet(m_queue)) options.queue = Number(parser, m_queue, 0);
  if (parser.isSet(m_clientTimeout))
    options.clientTimeoutSeconds = Number(parser, m_clientTimeout, 1);
  if (parser.isSet(m_connections)) options.connections = Number(parser, m_connections, 1);
  if (parser.isSet(m_connectionsPerAddress))
    options.connectionsPerAddress = Number(parser, m_connectionsPerAddress, 1);
  // Settings derives from OfficeOptions, so the office options land in the same object.
  m_officeOptions.Read(parser, options);
  options.verbose = parser.isSet(m_verbose);
  options.logPath = parser.value(m_log);
  if (parser.isSet(m_log) && options.logPath.isEmpty())
    throw UsageError{QStringLiteral("--log names no file")};
  // Any value other than "json" or "text" is an error. "text" keeps the default.
  if (parser.isSet(m_logFormat)) {
    const QString format = parser.value(m_logFormat);
    if (format == QLatin1String("json")) {
      options.logFormat = TimeStampedLog::Format::Json;
    } else if (format != QLatin1String("text")) {
      throw UsageError{
          QStringLiteral("--log-format takes \"text\" or \"json\", not \"%1\"").arg(format)};
    }
  }
  return options;
}

std::vector<Listener> ServeCommand::OpenListeners(const Settings& options, bool tokened) const {
  QString error;
  // No value means the handed-over sockets are unusable. An empty list means systemd handed none,
  // so the options decide.
  const std::optional<std::vector<Listener>> handed = Listeners::FromSystemd(tokened, &error);
  if (!handed) throw UsageError{error};
  std::vector<Listener> listeners = *handed;
  if (!listeners.empty()) return listeners;
  // Without --socket, the default path is used, and OpenUnix is told the folder is its own to
  // manage.
  const bool ownFolder = options.socketPath.isEmpty();
  const QString path = ownFolder ? DefaultServiceSocket(&error) : options.socketPath;
  if (path.isEmpty()) {
    throw UsageError{error + QStringLiteral("; name one with --socket PATH, in a folder "
                                            "only you can enter")};
  }
  std::optional<Listener> local = Listeners::OpenUnix(path, ownFolder, &error);
  if (!local) throw UsageError{error};
  listeners.push_back(*local);
  if (!options.listen.isEmpty()) {
    std::optional<Listener> tcp = Listeners::OpenTcp(options.listen, tokened, &error);
    if (!tcp) {
      // The Unix socket file just made is removed here. Run's cleanup sees no listeners yet,
      // because the vector is assigned only after this returns.
      QFile::remove(local->socketPath);
      throw UsageError{error};
    }
    listeners.push_back(*tcp);
  }
  return listeners;
}

int ServeCommand::Run(int& argc, char** argv) {
  // The application must exist before SignalWatcher, the timers and the event loop are used.
  QCoreApplication application(argc, argv);
  // Each thread (the server's, the offices' workers) would get a heap of its own that
  // outlives it: a long-lived service keeps its memory small with few heaps.
  ::mallopt(M_ARENA_MAX, 2);
  // From here on, SIGTERM and SIGINT end the service in order.
  SignalWatcher endingSignals;
  Settings options;
  QByteArray token;
  TimeStampedLog log(m_line.Name() + QStringLiteral(": "));
  std::vector<Listener> listeners;
  try {
    // mid(2) drops the program name and the command word.
    const std::optional<Settings> parsed = Parse(QCoreApplication::arguments().mid(2));
    if (!parsed) return 0;
    options = *parsed;
    // The format is set before anything is written, so every line shares it.
    log.SetFormat(options.logFormat);
    QString error;
    if (!options.tokenFile.isEmpty()) {
      token = BearerToken::Read(options.tokenFile, &error);
      // An empty token counts as failure, and the listeners are then opened untokened.
      if (token.isEmpty()) throw UsageError{error};
    }
    if (!options.logPath.isEmpty() && !log.Open(options.logPath, &error)) throw UsageError{error};
    // A non-empty token makes the listeners require it.
    listeners = OpenListeners(options, !token.isEmpty());
  } catch (const UsageError& error) {
    for (const Listener& listener : listeners) {
      if (!listener.socketPath.isEmpty()) QFile::remove(listener.socketPath);
    }
    return m_line.WrongUsage(error.message);
  }
  return Serve(options, token, listeners, log, endingSignals);
}

int ServeCommand::Serve(const Settings& options, const QByteArray& token,
                        const std::vector<Listener>& listeners, TimeStampedLog& log,
                        SignalWatcher& endingSignals) {
  RequestFolders folders;
  QString error;
  // Without the private folder no request can be stored, so the service ends with status 1 before
  // anything listens.
  if (!folders.Open(&error)) {
    log.Write(error);
    return 1;
  }
  // Destroyed after everything below, whose ends it bounds.
  EndDeadline hardEnd;
  // Kept apart so the deadline's callback can remove the socket files without the listeners.
  QStringList socketFiles;
  for (const Listener& listener : listeners) {
    if (!listener.socketPath.isEmpty()) socketFiles << listener.socketPath;
  }
  // The offices keep their temporary files (copies of documents among them) in the
  // service's private folder too, which goes at the end whatever they leave.
  const QString officeTemp = folders.Root() + QStringLiteral("/office");
  QDir().mkdir(officeTemp);
  // Set before the office factory is made, so offices started after this inherit it.
  qputenv("TMPDIR", QFile::encodeName(officeTemp));

  Metrics metrics;
  // Each office end is reported through this callback and counted in metrics.
  const std::unique_ptr<OfficeFactory> offices = m_offices(
      options.Limits(options.jobs), [&metrics](OfficeEnd why) { metrics.CountOfficeEnd(why); });
  // Every office call with its time, with -v, as the command line tells them.
  OfficeConversions::CallLog callLog;
  if (options.verbose) {
    callLog = [&log](const QString& line, const QByteArray& id) { log.Write(line, id); };
  }
  OfficeConversions conversions(*offices, options.jobs, callLog);

  ServiceSettings settings;
  settings.jobs = options.jobs;
  settings.queue = options.queue;
  // Example: 100 MB gives 104857600 bytes. The qint64 cast keeps 2048 MB and above from
  // overflowing int.
  settings.maxBodyBytes = static_cast<qint64>(options.maxSizeMb) * 1024 * 1024;
  ServiceApi api(conversions, settings, metrics);
  api.SetOutcomeLog([&log](const QString& line, const QByteArray& id) { log.Write(line, id); });

  HttpLimits httpLimits;
  const int connectionsAllowed = ConnectionsAllowed(listeners.size());
  // An explicit --connections wins; otherwise the figure derived from the open-file limit applies.
  httpLimits.connections = options.connections > 0 ? options.connections : connectionsAllowed;
  httpLimits.connectionsPerAddress = options.connectionsPerAddress;
  httpLimits.clientTimeoutSeconds = options.clientTimeoutSeconds;
  // The same byte limit goes to the server and the API, which refuses by Content-Length with 413.
  httpLimits.maxBodyBytes = settings.maxBodyBytes;
  HttpServer server(api, folders, httpLimits, token);
  if (options.verbose) {
    server.SetRequestLog(
        [&log](const QString& line, const QByteArray& id) { log.Write(line, id); });
  }
  QStringList where;
  for (const Listener& listener : listeners) where << listener.description;
  // Status 1 when a listener cannot be served; nothing has been announced to systemd yet.
  if (!server.Start(listeners, &error)) {
    log.Write(error);
    return 1;
  }
  for (const QString& address : where) log.Write(QStringLiteral("listening on ") + address);
  ::sd_notify(0, "READY=1");

  ServeUntilTold(server, options.idleExitSeconds, log, endingSignals);

  // The orderly end: no new work, the work under way finishes for a bounded time, then the
  // offices stop and whatever still waits is told so.
  ::sd_notify(0, "STOPPING=1");
  // Pending gives the signal's number; it is 0 when the end came from idleness.
  if (SignalWatcher::Pending())
    log.Write(QStringLiteral("signal %1 received: ending").arg(SignalWatcher::Pending()));
  // The API closes before accepting stops, so requests arriving in between get 503 with
  // "Connection: close" and Retry-After.
  api.SetClosing();
  server.StopAccepting();
  // The grace period is the office call timeout, or its default when none was given.
  const int graceSeconds = options.timeoutSeconds > 0
                               ? options.timeoutSeconds
                               : ConversionLimits::kDefaultCallTimeoutSeconds;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(graceSeconds);
  // Example: a 60 s timeout waits up to 60 s below, and the process is ended at 63 s whatever
  // still runs.
  hardEnd.Arm(std::chrono::seconds(graceSeconds + 3), [&] {
    log.Write(QStringLiteral("requests still under way after %1 s are abandoned: ending")
                  .arg(graceSeconds + 3));
    folders.RemoveAll();
    for (const QString& path : socketFiles) QFile::remove(path);
  });
  // Polls every 50 ms and stops at the deadline even if requests remain.
  while (server.RequestsUnderWay() > 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Offices stop first so anything still waiting is answered; then the server stops and the
  // request folders are removed.
  conversions.Stop();
  server.Stop();
  folders.RemoveAll();
  log.Write(QStringLiteral("stopped"));
  // Exit status 0 after an orderly end, whichever of signal or idleness caused it.
  return 0;
}

}  // namespace tessaly
