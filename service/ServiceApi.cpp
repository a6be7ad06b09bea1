#include "service/ServiceApi.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QUrl>
#include <variant>

#include "conversion/output/OutputNaming.h"
#include "conversion/output/OutputPlan.h"
#include "core/PrintableText.h"
#include "core/ProductConfig.h"
#include "platform/FileSystem.h"
#include "platform/NativePath.h"
#include "service/ServicePage.h"
#include "service/ZipFolder.h"

namespace tessaly {

namespace {

const QString kConvert = QStringLiteral("/convert");
const QString kDefaultName = QStringLiteral("document.ods");
// The header of a protected document's password (header names are in lower case here).
constexpr char kPasswordHeader[] = "x-tessaly-password";

// The parameters of POST /convert, checked.
struct ConvertParameters {
  ConversionTask task;
  QString name = kDefaultName;
  bool byPath = false;
  /// The run (one `convert --server`) whose pages may not replace each other's.
  QString run;
  /// Pages that are up to date are left as they are.
  bool skipExisting = false;
  /// Records beside the pages (a run with --skip-existing or --shard), naming the source
  /// by `key`.
  bool records = false;
  QString key;
};

// The most a file name may have on the file systems the service writes to.
constexpr int kMaxNameBytes = 255;
constexpr int kMaxPageBytes = kMaxNameBytes - 8;

// Why `name` cannot be what the document is stored under and its results are named after
// (a plain file name, which also goes into zip entries and headers); empty when it can.
QString NameRefusal(const QString& name) {
  if (name.isEmpty() || name == u'.' || name == QLatin1String("..") || name.contains(u'/'))
    return QStringLiteral("name must be a file name, not \"%1\"").arg(name);
  for (const QChar c : name) {
    if (c.unicode() < 0x20 || c.unicode() == 0x7f) {
      return QStringLiteral(
          "name must be a file name without control characters (NUL, CR, "
          "LF, ...)");
    }
  }
  const qsizetype bytes = name.toUtf8().size();
  if (bytes > kMaxNameBytes) {
    return QStringLiteral("name is longer than %1 bytes (%2 bytes)").arg(kMaxNameBytes).arg(bytes);
  }
  // The page is named after the document, and the office writes its lock file beside it:
  // ".~lock.PAGE#" must be a file name as well.
  const qsizetype pageBytes = QFileInfo(DeriveOutputPath(u'/' + name, OutputChoice::Neither, {}))
                                  .fileName()
                                  .toUtf8()
                                  .size();
  if (pageBytes > kMaxPageBytes) {
    return QStringLiteral(
               "name is too long for its page's name, which would have %1 bytes of "
               "at most %2")
        .arg(pageBytes)
        .arg(kMaxPageBytes);
  }
  return {};
}

// Parameters that may come more than once; any other given twice is a mistake, whose two
// values the service would have to choose between.
bool Repeatable(const QString& key) { return key == QLatin1String("sheet"); }

std::variant<ConvertParameters, QString> ParseConvert(const HttpRequest& request) {
  ConvertParameters parsed;
  bool haveOutput = false;
  QSet<QString> seen;
  for (const auto& [key, value] : request.query) {
    // Only paths keep bytes that are no UTF-8; other values are text, such bytes replaced.
    const QString text = key == QLatin1String("source") || key == QLatin1String("output") ||
                                 key == QLatin1String("key")
                             ? value.value_or(QString())
                             : QString::fromUtf8(NativePath::Encode(value.value_or(QString())));
    // A NUL would end the text where a file name or path is made of it.
    if (key.contains(QChar(0)) || text.contains(QChar(0)))
      return QStringLiteral("a parameter holds a NUL character");
    if (seen.contains(key) && !Repeatable(key))
      return QStringLiteral("%1 is given more than once").arg(key);
    seen.insert(key);
    if (PageOptions::Names().contains(key)) {
      // The page options are the command line's, by the same names and values.
      const QString refused = parsed.task.pages.Take(key, text);
      if (!refused.isEmpty()) return refused;
    } else if (key == QLatin1String("name")) {
      const QString refused = NameRefusal(text);
      if (!refused.isEmpty()) return refused;
      parsed.name = text;
    } else if (key == QLatin1String("skip-existing")) {
      if (!text.isEmpty() && text != QLatin1String("true") && text != QLatin1String("false"))
        return QStringLiteral("skip-existing takes no value, not \"%1\"").arg(text);
      parsed.skipExisting = text != QLatin1String("false");
    } else if (key == QLatin1String("records")) {
      if (!text.isEmpty() && text != QLatin1String("true") && text != QLatin1String("false"))
        return QStringLiteral("records takes no value, not \"%1\"").arg(text);
      parsed.records = text != QLatin1String("false");
    } else if (key == QLatin1String("key")) {
      parsed.key = text;
    } else if (key == QLatin1String("source") || key == QLatin1String("output")) {
      if (!QDir::isAbsolutePath(text))
        return QStringLiteral("%1 must be an absolute path, not \"%2\"").arg(key, text);
      (key == QLatin1String("source") ? parsed.task.source : parsed.task.output) =
          QDir::cleanPath(text);
      parsed.byPath = true;
      haveOutput = haveOutput || key == QLatin1String("output");
    } else if (key == QLatin1String("run")) {
      parsed.run = text;
    } else {
      return QStringLiteral("unknown parameter \"%1\"").arg(key);
    }
  }
  if (parsed.byPath && (parsed.task.source.isEmpty() || !haveOutput))
    return QStringLiteral("a request by path names both source and output");
  // A password comes in a header only: queries end up in logs and histories.
  const QByteArray password = request.Header(kPasswordHeader);
  if (!password.isEmpty()) parsed.task.pages.password = QString::fromUtf8(password);
  // Requests by path come from "convert --server", whose user gives it as there.
  parsed.task.pages.passwordSource = parsed.byPath
                                         ? QStringLiteral("--password-file or TESSALY_PASSWORD")
                                         : QStringLiteral("the header X-Tessaly-Password");
  return parsed;
}

int StatusOf(ConversionAnswer::Outcome outcome) {
  switch (outcome) {
    case ConversionAnswer::Outcome::Converted:
    case ConversionAnswer::Outcome::UpToDate:
      return 200;
    case ConversionAnswer::Outcome::Refused:
      return 422;
    case ConversionAnswer::Outcome::TimedOut:
      return 504;
    case ConversionAnswer::Outcome::OfficeEnded:
      return 502;
    case ConversionAnswer::Outcome::NoOffice:
    case ConversionAnswer::Outcome::Stopped:
      break;
  }
  return 503;
}

bool Succeeded(const ConversionAnswer& answer) { return StatusOf(answer.outcome) == 200; }

// A failed conversion's answer. Without an office (none starts, or the service is ending)
// the client is told when to try again, here or at another replica.
HttpAnswer FailureAnswer(ConversionAnswer::Outcome outcome, const QString& error) {
  HttpAnswer answer = HttpAnswer::Error(StatusOf(outcome), error);
  if (answer.status == 503) answer.AddHeader("Retry-After", "5");
  return answer;
}

// A file's content as the answer; the server closes the file when it is sent.
HttpAnswer FileAnswer(const QString& path, const QByteArray& contentType,
                      const QString& downloadName) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
  struct stat status {};
  if (fd < 0 || ::fstat(fd, &status) != 0) {
    if (fd >= 0) ::close(fd);
    return HttpAnswer::Error(500, QStringLiteral("the result cannot be read"));
  }
  HttpAnswer answer;
  answer.contentType = contentType;
  answer.fd = fd;
  answer.size = status.st_size;
  // A plain fallback for old clients, and the exact name in the form that carries any
  // character.
  QString plain = downloadName;
  for (QChar& c : plain) {
    if (c.unicode() < 0x20 || c.unicode() > 0x7e || c == u'"' || c == u'\\') c = u'_';
  }
  answer.AddHeader(QByteArrayLiteral("Content-Disposition"),
                   QByteArrayLiteral("attachment; filename=\"") + plain.toLatin1() +
                       QByteArrayLiteral("\"; filename*=UTF-8''") +
                       QUrl::toPercentEncoding(downloadName));
  return answer;
}

// Why a request by path is refused before it waits for an office: its source is there but
// is no file to read (a FIFO would hold an office for ever), or its output is there and is no
// file (a device, a FIFO, a socket, a folder), which a result never replaces. A source that
// is not there is the office's to tell, as for every front end.
QString RefusedPaths(const ConversionTask& task) {
  QString why;
  if (FileSystem::PathExists(task.source)) why = FileSystem::WhyNoFileToRead(task.source);
  if (why.isEmpty()) why = OutputPlan::NoFileAt(task.output);
  return why.isEmpty() ? QString() : task.source + QStringLiteral(": ") + why;
}

QString Scrubbed(QString text, const QString& privatePath, const QString& shownAs) {
  return text.replace(privatePath, shownAs);
}

}  // namespace

ServiceApi::ServiceApi(Conversions& conversions, ServiceSettings settings, Metrics& metrics)
    : m_conversions(conversions), m_settings(settings), m_metrics(metrics) {}

void ServiceApi::Answered(const HttpRequest& request, int status, qint64 bytes) {
  m_metrics.CountRequest(request.path, status);
  m_metrics.AddSent(bytes);
}

void ServiceApi::Observe(const ConversionAnswer& answer) {
  if (answer.outcome != ConversionAnswer::Outcome::NoOffice &&
      answer.outcome != ConversionAnswer::Outcome::Stopped) {
    m_metrics.ObserveConversion(answer.seconds);
  }
}

namespace {

// Where a request's body ends must be beyond doubt: a server and a proxy in front of it
// that read it differently would take the rest for another request.
std::optional<QString> FramingRefusal(const HttpRequest& request) {
  const QList<QByteArray> lengths = request.headers.values("content-length");
  for (const QByteArray& length : lengths) {
    if (length.trimmed() != lengths.front().trimmed())
      return QStringLiteral("the request has two different Content-Length headers");
  }
  if (!lengths.isEmpty() && request.headers.contains("transfer-encoding"))
    return QStringLiteral("the request has both Content-Length and Transfer-Encoding");
  return std::nullopt;
}

}  // namespace

bool ServiceApi::Admit() {
  int now = m_underWay.load();
  do {
    if (now >= m_settings.jobs + m_settings.queue) return false;
  } while (!m_underWay.compare_exchange_weak(now, now + 1));
  return true;
}

std::optional<HttpAnswer> ServiceApi::Check(const HttpRequest& request) {
  if (const std::optional<QString> refusal = FramingRefusal(request))
    return HttpAnswer::Error(400, *refusal);
  const bool get = request.method == "GET" || request.method == "HEAD";
  const bool post = request.method == "POST";
  const bool known = request.path == u'/' || request.path == QLatin1String("/health") ||
                     request.path == QLatin1String("/ready") ||
                     request.path == QLatin1String("/metrics") ||
                     request.path == QLatin1String("/version") || request.path == kConvert;
  if (!known)
    return HttpAnswer::Error(404, QStringLiteral("no such address: %1").arg(request.path));
  const bool wantsPost = request.path == kConvert;
  if (wantsPost ? !post : !get) {
    HttpAnswer refusal = HttpAnswer::Error(
        405, QStringLiteral("%1 takes %2 requests only")
                 .arg(request.path, wantsPost ? QStringLiteral("POST") : QStringLiteral("GET")));
    refusal.AddHeader("Allow", wantsPost ? "POST" : "GET, HEAD");
    return refusal;
  }
  // The page, health, readiness and metrics hold nothing of anyone's documents: a load
  // balancer's probe, a metrics collector and a browser reach them without the token, the
  // page then asks for it.
  if (request.tokenRequired && !request.tokenValid && wantsPost) {
    HttpAnswer refusal = HttpAnswer::Error(
        401, QStringLiteral("this address asks for \"Authorization: Bearer TOKEN\" with the "
                            "service's token"));
    refusal.AddHeader("WWW-Authenticate", "Bearer realm=\"tessaly\"");
    return refusal;
  }
  if (m_closing) {
    HttpAnswer refusal = HttpAnswer::Error(503, QStringLiteral("the service is shutting down"));
    refusal.AddHeader("Retry-After", "5");
    refusal.AddHeader("Connection", "close");
    return refusal;
  }
  // Answered once the request is complete: an answer given before would close the
  // connection, which clients keep for their next request.
  if (get) return std::nullopt;

  const auto parsed = ParseConvert(request);
  if (const QString* wrong = std::get_if<QString>(&parsed)) return HttpAnswer::Error(400, *wrong);
  if (std::get<ConvertParameters>(parsed).byPath) {
    if (!request.unixSocket || !request.peerIsOwner) {
      return HttpAnswer::Error(403, QStringLiteral("files may be named by path only over the "
                                                   "service's Unix socket, by its own user"));
    }
  } else {
    const QByteArray length = request.Header("content-length");
    const bool chunked = request.Header("transfer-encoding").toLower().contains("chunked");
    if (length.isEmpty() && !chunked) {
      return HttpAnswer::Error(411, QStringLiteral("the document is the request's body, which "
                                                   "needs a Content-Length"));
    }
    if (!length.isEmpty() && length.toLongLong() > m_settings.maxBodyBytes) {
      return HttpAnswer::Error(413, QStringLiteral("the document is larger than %1 MB")
                                        .arg(m_settings.maxBodyBytes / (1024 * 1024)));
    }
  }
  if (m_underWay.load() >= m_settings.jobs + m_settings.queue) {
    HttpAnswer refusal = HttpAnswer::Error(
        429, QStringLiteral("%1 documents are being converted or waiting already; try again later")
                 .arg(m_underWay.load()));
    refusal.AddHeader("Retry-After", "1");
    // The client may be sending its body already: it gets this answer, not a reset.
    refusal.afterBody = true;
    return refusal;
  }
  return std::nullopt;
}

void ServiceApi::Answer(const HttpRequest& request, std::shared_ptr<HttpResponder> responder) {
  if (request.path != kConvert) {
    responder->Send(AnswerGet(request));
    return;
  }
  const auto parsed = ParseConvert(request);
  const ConvertParameters& parameters = std::get<ConvertParameters>(parsed);
  if (parameters.byPath) {
    const QString refused = RefusedPaths(parameters.task);
    if (!refused.isEmpty()) {
      responder->Send(HttpAnswer::Error(422, PrintableText(refused)));
      return;
    }
  }
  if (!Admit()) {
    HttpAnswer refusal = HttpAnswer::Error(
        429, QStringLiteral("%1 documents are being converted or waiting already; try again later")
                 .arg(m_underWay.load()));
    refusal.AddHeader("Retry-After", "1");
    responder->Send(std::move(refusal));
    return;
  }
  Place place(nullptr, [this](void*) { --m_underWay; });
  ConversionTask task = parameters.task;
  task.requestId = request.id;
  if (!parameters.byPath) {
    ConvertBody(request, task, parameters.name, std::move(responder), std::move(place));
    return;
  }
  // Records beside the pages, as `convert --skip-existing` and `--shard` keep them.
  task.plan = PlanOf(parameters.run, {{},
                                      false,
                                      parameters.skipExisting,
                                      parameters.skipExisting || parameters.records,
                                      task.pages.Key()});
  if (!parameters.key.isEmpty()) task.plan->AddSource(parameters.key, task.source);
  ConvertPaths(task, std::move(responder), std::move(place));
}

void ServiceApi::GiveUpWhenGone(HttpResponder& responder, std::shared_ptr<ConversionHandle> handle,
                                const QString& what, const QByteArray& id, Place place) {
  responder.OnClientGone([this, handle, what, id, place] {
    switch (handle->GiveUp()) {
      case ConversionHandle::Given::Queued:
        m_counters.AddClientGone(ServiceCounters::GoneWhile::Queued);
        if (m_outcomeLog)
          m_outcomeLog(QStringLiteral("GONE      %1: taken out of the queue").arg(what), id);
        break;
      case ConversionHandle::Given::Converting:
        m_counters.AddClientGone(ServiceCounters::GoneWhile::Converting);
        if (m_outcomeLog)
          m_outcomeLog(QStringLiteral("GONE      %1: its result discarded").arg(what), id);
        break;
      case ConversionHandle::Given::Done:
        break;
    }
  });
}

void ServiceApi::ConvertPaths(const ConversionTask& task, std::shared_ptr<HttpResponder> responder,
                              Place place) {
  auto done = [this, task, responder, place](const ConversionAnswer& answer) {
    Observe(answer);
    if (m_outcomeLog) {
      m_outcomeLog(Succeeded(answer)
                       ? QStringLiteral("converted %1 -> %2 (%3 s)")
                             .arg(task.source, answer.pages.join(QStringLiteral(", ")),
                                  QString::number(answer.seconds, 'f', 2))
                       : QStringLiteral("FAILED    %1: %2").arg(task.source, answer.error),
                   task.requestId);
    }
    if (!Succeeded(answer)) {
      responder->Send(FailureAnswer(answer.outcome, PrintableText(answer.error)));
      return;
    }
    // JSON's text cannot carry a byte of a name that is no UTF-8: the pages as they are
    // shown, and their paths' bytes percent-encoded.
    QStringList shownPages;
    QStringList pageBytes;
    for (const QString& page : answer.pages) {
      shownPages << PrintableText(page);
      pageBytes << QString::fromLatin1(NativePath::Encode(page).toPercentEncoding("/"));
    }
    const QJsonObject result{
        {QStringLiteral("status"), answer.outcome == ConversionAnswer::Outcome::UpToDate
                                       ? QStringLiteral("up to date")
                                       : QStringLiteral("converted")},
        {QStringLiteral("pages"), QJsonArray::fromStringList(shownPages)},
        {QStringLiteral("page_bytes"), QJsonArray::fromStringList(pageBytes)},
        {QStringLiteral("seconds"), answer.seconds},
    };
    responder->Send(
        HttpAnswer::Json(200, QJsonDocument(result).toJson(QJsonDocument::Compact) + '\n'));
  };
  GiveUpWhenGone(*responder, m_conversions.Start(task, std::move(done)), task.source,
                 task.requestId, std::move(place));
}

void ServiceApi::ConvertBody(const HttpRequest& request, ConversionTask task, const QString& name,
                             std::shared_ptr<HttpResponder> responder, Place place) {
  const QString documentFolder = request.folder + QStringLiteral("/document");
  const QString resultFolder = request.folder + QStringLiteral("/result");
  task.source = documentFolder + u'/' + name;
  if (!QDir().mkdir(documentFolder) || !QDir().mkdir(resultFolder) ||
      !QFile::rename(request.bodyPath, task.source)) {
    responder->Send(HttpAnswer::Error(500, QStringLiteral("the server cannot store the document")));
    return;
  }
  task.output = DeriveOutputPath(task.source, OutputChoice::ChosenFolder, resultFolder);
  // A sent document's pages are its own, and always made.
  task.plan.reset();
  auto done = [this, folder = request.folder, name, task, responder,
               place](const ConversionAnswer& answer) {
    Observe(answer);
    // A client that has gone gets nothing made for it.
    if (responder->ClientGone()) return;
    responder->Send(BodyAnswer(folder, name, task, answer));
  };
  GiveUpWhenGone(*responder, m_conversions.Start(task, std::move(done)), name, task.requestId,
                 std::move(place));
}

HttpAnswer ServiceApi::BodyAnswer(const QString& folder, const QString& name,
                                  const ConversionTask& task, const ConversionAnswer& answer) {
  const QString resultFolder = folder + QStringLiteral("/result");
  // The client knows its document by its own name, not by where the service kept it.
  QString error = Scrubbed(answer.error, FileUrlFromPath(task.source), name);
  error = Scrubbed(error, task.source, name);
  error = Scrubbed(error, folder + u'/', QString());
  if (m_outcomeLog) {
    QStringList pages;
    for (const QString& page : answer.pages) pages << QFileInfo(page).fileName();
    m_outcomeLog(Succeeded(answer) ? QStringLiteral("converted %1 -> %2 (%3 s)")
                                         .arg(name, pages.join(QStringLiteral(", ")),
                                              QString::number(answer.seconds, 'f', 2))
                                   : QStringLiteral("FAILED    %1: %2").arg(name, error),
                 task.requestId);
  }
  if (!Succeeded(answer)) return FailureAnswer(answer.outcome, PrintableText(error));

  QStringList results;
  QDirIterator files(resultFolder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (files.hasNext()) results << QDir(resultFolder).relativeFilePath(files.next());
  results.sort();
  const QString base = QFileInfo(task.output).completeBaseName();
  if (results.size() == 1 && results.front().endsWith(QLatin1String(".html"))) {
    return FileAnswer(resultFolder + u'/' + results.front(),
                      QByteArrayLiteral("text/html; charset=utf-8"), results.front());
  }
  const QString zipPath = folder + QStringLiteral("/result.zip");
  QString zipError;
  if (!ZipFiles(resultFolder, results, zipPath, &zipError)) return HttpAnswer::Error(500, zipError);
  return FileAnswer(zipPath, QByteArrayLiteral("application/zip"), base + QStringLiteral(".zip"));
}

HttpAnswer ServiceApi::AnswerGet(const HttpRequest& request) {
  if (request.path == QLatin1String("/health")) return Health();
  if (request.path == QLatin1String("/ready")) return Ready();
  if (request.path == QLatin1String("/metrics")) return MetricsText();
  if (request.path == QLatin1String("/version")) {
    return HttpAnswer::Json(
        200, QJsonDocument(QJsonObject{{QStringLiteral("name"), config::kProductName},
                                       {QStringLiteral("version"), config::kVersion}})
                     .toJson(QJsonDocument::Compact) +
                 '\n');
  }
  HttpAnswer page;
  page.contentType = QByteArrayLiteral("text/html; charset=utf-8");
  page.body = ServicePage::Html();
  page.AddHeader("Content-Security-Policy", ServicePage::ContentSecurityPolicy());
  page.AddHeader("X-Content-Type-Options", "nosniff");
  page.AddHeader("Referrer-Policy", "no-referrer");
  return page;
}

std::shared_ptr<OutputPlan> ServiceApi::PlanOf(const QString& run, const OutputPlan::Rules& rules) {
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(m_runsMutex);
  // A run that has sent nothing for an hour has ended.
  std::erase_if(m_runs, [&](const auto& entry) {
    return now - entry.second.lastUse > std::chrono::hours(1);
  });
  if (run.isEmpty()) return std::make_shared<OutputPlan>(rules);
  Run& entry = m_runs[run];
  if (!entry.plan) entry.plan = std::make_shared<OutputPlan>(rules);
  entry.lastUse = now;
  return entry.plan;
}

HttpAnswer ServiceApi::Health() {
  const OfficeCounts counts = m_conversions.Counts();
  QJsonObject health{
      {QStringLiteral("status"),
       counts.canStart ? QStringLiteral("ok") : QStringLiteral("no office can be started")},
      {QStringLiteral("offices"), m_settings.jobs},
      {QStringLiteral("offices_up"), counts.up},
      {QStringLiteral("offices_busy"), counts.busy},
      {QStringLiteral("queued"), counts.queued},
      {QStringLiteral("requests_under_way"), m_underWay.load()},
      {QStringLiteral("converted"), counts.converted},
      {QStringLiteral("failed"), counts.failed},
      {QStringLiteral("clients_gone_queued"),
       m_counters.ClientsGone(ServiceCounters::GoneWhile::Queued)},
      {QStringLiteral("clients_gone_converting"),
       m_counters.ClientsGone(ServiceCounters::GoneWhile::Converting)},
  };
  if (!counts.canStart) health.insert(QStringLiteral("error"), counts.startFailure);
  return HttpAnswer::Json(counts.canStart ? 200 : 503,
                          QJsonDocument(health).toJson(QJsonDocument::Compact) + '\n');
}

HttpAnswer ServiceApi::Ready() {
  const OfficeCounts counts = m_conversions.Counts();
  const int underWay = m_underWay.load();
  QString notReady;
  if (counts.up == 0) {
    notReady = counts.canStart
                   ? QStringLiteral("no office is running yet")
                   : QStringLiteral("no office can be started: %1").arg(counts.startFailure);
  } else if (underWay >= m_settings.jobs + m_settings.queue) {
    notReady = QStringLiteral("the queue is full");
  }
  QJsonObject ready{
      {QStringLiteral("status"),
       notReady.isEmpty() ? QStringLiteral("ready") : QStringLiteral("not ready")},
      {QStringLiteral("offices_up"), counts.up},
      {QStringLiteral("requests_under_way"), underWay},
      {QStringLiteral("room"), std::max(0, m_settings.jobs + m_settings.queue - underWay)},
  };
  if (!notReady.isEmpty()) ready.insert(QStringLiteral("error"), notReady);
  return HttpAnswer::Json(notReady.isEmpty() ? 200 : 503,
                          QJsonDocument(ready).toJson(QJsonDocument::Compact) + '\n');
}

HttpAnswer ServiceApi::MetricsText() {
  const OfficeCounts counts = m_conversions.Counts();
  HttpAnswer answer;
  answer.contentType = QByteArrayLiteral("text/plain; version=0.0.4; charset=utf-8");
  answer.body = m_metrics.Text(
      {.officesUp = counts.up,
       .officesBusy = counts.busy,
       .documentsQueued = counts.queued,
       .requestsUnderWay = m_underWay.load(),
       .clientsGoneQueued = m_counters.ClientsGone(ServiceCounters::GoneWhile::Queued),
       .clientsGoneConverting = m_counters.ClientsGone(ServiceCounters::GoneWhile::Converting)});
  return answer;
}

}  // namespace tessaly
