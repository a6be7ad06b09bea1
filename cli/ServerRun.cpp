#include "cli/ServerRun.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QThread>
#include <QUrl>
#include <boost/asio/io_context.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/PrintableText.h"
#include "core/ProductConfig.h"
#include "platform/NativePath.h"
#include "platform/ServiceSocket.h"

namespace tessaly {

namespace {

struct Reply {
  long status = 0;
  QByteArray body;
  /// Why no answer came; empty when one did.
  QString failure;
};

namespace http = boost::beast::http;
using Local = boost::asio::local::stream_protocol;

// How long a server may take to accept the connection; what it then does with the request
// may take as long as the document needs.
constexpr std::chrono::seconds kConnectTime{10};
// How often a request under way looks whether the command is being stopped.
constexpr std::chrono::milliseconds kStopCheck{100};

// One request to the server on its socket, HTTP/1.1 through Boost.Beast: a plain Unix
// socket needs none of the TLS and name-service stack a general client library loads.
Reply Ask(const QString& socket, const QByteArray& method, const QString& pathAndQuery,
          std::atomic<bool>* stopping, const QByteArray& password = {},
          std::chrono::seconds connectTime = kConnectTime) {
  Reply reply;
  boost::asio::io_context io;
  Local::socket stream(io);
  http::request<http::empty_body> request(method == "POST" ? http::verb::post : http::verb::get,
                                          pathAndQuery.toStdString(), 11);
  // The host is a formality on a socket.
  request.set(http::field::host, "localhost");
  // The password of protected documents goes in a header, which the server never logs.
  if (!password.isEmpty()) request.set("X-Tessaly-Password", password.toStdString());
  request.prepare_payload();
  boost::beast::flat_buffer buffer;
  http::response_parser<http::string_body> answer;
  answer.body_limit(boost::none);
  boost::system::error_code failed;
  bool connected = false;
  // A path longer than a Unix socket's address can hold is refused here, as an answer.
  Local::endpoint server;
  try {
    server = Local::endpoint(socket.toLocal8Bit().toStdString());
  } catch (const boost::system::system_error& refused) {
    reply.failure = QString::fromStdString(refused.code().message());
    return reply;
  }
  stream.async_connect(server, [&](const boost::system::error_code& error) {
    failed = error;
    if (error) return;
    connected = true;
    http::async_write(stream, request, [&](const boost::system::error_code& error, size_t) {
      failed = error;
      if (error) return;
      http::async_read(stream, buffer, answer,
                       [&](const boost::system::error_code& error, size_t) { failed = error; });
    });
  });
  const auto connectBy = std::chrono::steady_clock::now() + connectTime;
  // Asked unasked, a service must answer at once or be passed by.
  const bool answerBy = !stopping && connectTime < kConnectTime;
  QString cut;
  while (!io.stopped()) {
    io.run_for(kStopCheck);
    if (io.stopped() || !cut.isEmpty()) continue;
    if (stopping && stopping->load()) {
      cut = QStringLiteral("stopped");
    } else if ((!connected || answerBy) && std::chrono::steady_clock::now() > connectBy) {
      cut = QStringLiteral("the server did not %1 within %2 s")
                .arg(connected ? QStringLiteral("answer") : QStringLiteral("accept the connection"))
                .arg(connectTime.count());
    }
    // Closing ends what is under way, whose handlers then run.
    if (!cut.isEmpty()) {
      boost::system::error_code ignored;
      stream.close(ignored);
    }
  }
  if (!cut.isEmpty()) {
    reply.failure = cut;
  } else if (failed) {
    reply.failure = QString::fromStdString(failed.message());
  } else {
    reply.status = answer.get().result_int();
    reply.body = QByteArray::fromStdString(answer.get().body());
  }
  return reply;
}

QJsonObject JsonOf(const Reply& reply) { return QJsonDocument::fromJson(reply.body).object(); }

QString ErrorOf(const Reply& reply) {
  const QString error = JsonOf(reply).value(QStringLiteral("error")).toString();
  return error.isEmpty() ? QStringLiteral("the server answered %1").arg(reply.status) : error;
}

// A path for the query with every byte of its name, which need not be UTF-8.
QString EncodedPath(const QString& path) {
  return QString::fromLatin1(NativePath::Encode(path).toPercentEncoding());
}

}  // namespace

ServerRun::ServerRun(QString socket, int requests, PageOptions pages, bool skipExisting,
                     bool records)
    : m_socket(std::move(socket)),
      m_requests(std::max(1, requests)),
      m_pages(std::move(pages)),
      m_skipExisting(skipExisting),
      m_records(records),
      m_run(QString::number(QRandomGenerator::system()->generate64(), 16) +
            QString::number(QRandomGenerator::system()->generate64(), 16)) {}

QString ServerRun::Description() const {
  return QStringLiteral("converting through the service on %1").arg(PrintableText(m_socket));
}

QString ServerRun::Unavailable(const QString& noOffice, int notTried, int total) const {
  return QStringLiteral("%1, so %2 of %3 files were not converted.")
      .arg(PrintableText(noOffice), QString::number(notTried), QString::number(total));
}

bool ServerRun::OwnServiceAnswers(const QString& socket) {
  if (!IsUsersOwnSocket(socket)) return false;
  const Reply version =
      Ask(socket, "GET", QStringLiteral("/version"), nullptr, {}, std::chrono::seconds(2));
  return version.failure.isEmpty() && version.status == 200 &&
         JsonOf(version).value(QStringLiteral("version")).toString() == config::kVersion;
}

ConvertOutcome ServerRun::Run(QList<ConvertJob>& jobs, const std::function<void(int)>& finished,
                              const std::function<void()>& tick) {
  ConvertOutcome outcome;
  std::deque<int> queue;
  for (int i = 0; i < jobs.size(); ++i) {
    if (!jobs[i].Done()) queue.push_back(i);
  }
  if (queue.empty() || m_stopping) return outcome;
  // A header cannot hold a line break; the password file's first line never has one.
  const QByteArray password = m_pages.password.toUtf8();
  if (password.contains('\r') || password.contains('\n') || password.contains('\0')) {
    outcome.noOffice =
        QStringLiteral("a password that holds a line break cannot be sent to the server");
    return outcome;
  }
  // Asked first, so that a missing server is one clear message, not one per file.
  const Reply health = Ask(m_socket, "GET", QStringLiteral("/health"), nullptr);
  if (!health.failure.isEmpty()) {
    outcome.noOffice =
        QStringLiteral("no server answers on %1 (%2; start one with \"tessaly serve\")")
            .arg(m_socket, health.failure);
    return outcome;
  }
  if (health.status != 200) {
    outcome.noOffice =
        QStringLiteral("the server on %1 cannot convert: %2").arg(m_socket, ErrorOf(health));
    return outcome;
  }

  // The pages of this run (of all its rounds) may not replace each other, as in a run
  // without a server.
  const QString& run = m_run;
  // The server keeps the run's records as a run without it would: up to date and whose
  // pages are whose, each source named by its key in the batch.
  // The page options as the server takes them, by the command line's names.
  QString pageQuery = m_pages.Query();
  if (m_skipExisting) pageQuery += QStringLiteral("&skip-existing");
  if (m_records || m_skipExisting) pageQuery += QStringLiteral("&records");
  ConvertJob* const entries = jobs.data();
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<int> done;
  int running = 0;

  const auto work = [&] {
    for (;;) {
      int index = -1;
      {
        std::lock_guard lock(mutex);
        if (m_stopping || queue.empty() || !outcome.noOffice.isEmpty()) break;
        index = queue.front();
        queue.pop_front();
      }
      ConvertJob& job = entries[index];
      QElapsedTimer clock;
      clock.start();
      const QString request =
          QStringLiteral("/convert?source=%1&output=%2&run=%3&key=%4")
              .arg(EncodedPath(job.source), EncodedPath(job.output), run, EncodedPath(job.key)) +
          pageQuery;
      Reply reply = Ask(m_socket, "POST", request, &m_stopping, password);
      // A full queue: the server takes it a moment later.
      while (reply.status == 429 && !m_stopping) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        reply = Ask(m_socket, "POST", request, &m_stopping, password);
      }
      bool handedBack = false;
      if (m_stopping) {
        handedBack = true;
      } else if (!reply.failure.isEmpty() || reply.status == 503) {
        // The server went away or has no office: the files left are not converted.
        std::lock_guard lock(mutex);
        if (outcome.noOffice.isEmpty()) {
          outcome.noOffice = reply.failure.isEmpty()
                                 ? QStringLiteral("the server on %1 cannot convert: %2")
                                       .arg(m_socket, ErrorOf(reply))
                                 : QStringLiteral("the server on %1 stopped answering (%2)")
                                       .arg(m_socket, reply.failure);
        }
        handedBack = true;
      } else if (reply.status == 200) {
        const QJsonObject answer = JsonOf(reply);
        // Text cannot carry a byte that is no UTF-8: the paths come percent-encoded too.
        for (const QJsonValue page : answer.value(QStringLiteral("page_bytes")).toArray()) {
          job.pages << NativePath::Decode(
              QByteArray::fromPercentEncoding(page.toString().toLatin1()));
        }
        job.status =
            answer.value(QStringLiteral("status")).toString() == QLatin1String("up to date")
                ? JobStatus::UpToDate
                : JobStatus::Converted;
      } else {
        job.Fail(ErrorOf(reply));
      }
      job.seconds = clock.nsecsElapsed() / 1e9;
      {
        std::lock_guard lock(mutex);
        if (!handedBack) done.push_back(index);
      }
      changed.notify_one();
    }
    {
      std::lock_guard lock(mutex);
      --running;
    }
    changed.notify_one();
  };

  outcome.offices = std::min(m_requests, static_cast<int>(queue.size()));
  running = outcome.offices;
  std::vector<std::thread> threads;
  for (int i = 0; i < outcome.offices; ++i) threads.emplace_back(work);
  std::unique_lock lock(mutex);
  for (;;) {
    changed.wait_for(lock, std::chrono::milliseconds(200),
                     [&] { return !done.empty() || running == 0; });
    while (!done.empty()) {
      const int index = done.front();
      done.pop_front();
      lock.unlock();
      finished(index);
      lock.lock();
    }
    if (running == 0) break;
    lock.unlock();
    tick();
    lock.lock();
  }
  lock.unlock();
  for (std::thread& thread : threads) thread.join();
  if (m_stopping) outcome.noOffice.clear();
  return outcome;
}

}  // namespace tessaly
