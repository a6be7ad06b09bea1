#include "cli/ServerRun.h"

#include <curl/curl.h>

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QThread>
#include <QUrl>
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

size_t Collect(char* data, size_t size, size_t count, void* target) {
  static_cast<QByteArray*>(target)->append(data, static_cast<qsizetype>(size * count));
  return size * count;
}

int GiveUpWhenStopping(void* stopping, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<std::atomic<bool>*>(stopping)->load() ? 1 : 0;
}

bool CurlReady() {
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ready;
}

// One request to the server on its socket; the host in the URL is a formality there.
Reply Ask(const QString& socket, const QByteArray& method, const QString& pathAndQuery,
          std::atomic<bool>* stopping, const QByteArray& password = {}, long connectSeconds = 10L) {
  Reply reply;
  CURL* curl = curl_easy_init();
  if (curl == nullptr) {
    reply.failure = QStringLiteral("libcurl cannot be used");
    return reply;
  }
  const QByteArray url = (QStringLiteral("http://localhost") + pathAndQuery).toUtf8();
  const QByteArray socketPath = socket.toLocal8Bit();
  curl_easy_setopt(curl, CURLOPT_URL, url.constData());
  curl_easy_setopt(curl, CURLOPT_UNIX_SOCKET_PATH, socketPath.constData());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.constData());
  if (method == "POST") {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, "");
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, 0L);
  }
  // The password of protected documents goes in a header, which the server never logs.
  curl_slist* headers = nullptr;
  if (!password.isEmpty()) {
    headers = curl_slist_append(headers, ("X-Tessaly-Password: " + password).constData());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  }
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, connectSeconds);
  // Asked unasked, a service must answer at once or be passed by.
  if (!stopping && connectSeconds < 10L) curl_easy_setopt(curl, CURLOPT_TIMEOUT, connectSeconds);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
  if (stopping) {
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &GiveUpWhenStopping);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, stopping);
  }
  const CURLcode result = curl_easy_perform(curl);
  if (result == CURLE_OK) {
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
  } else {
    reply.failure = QString::fromUtf8(curl_easy_strerror(result));
  }
  curl_easy_cleanup(curl);
  curl_slist_free_all(headers);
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
  if (!IsUsersOwnSocket(socket) || !CurlReady()) return false;
  const Reply version = Ask(socket, "GET", QStringLiteral("/version"), nullptr, {}, 2L);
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
  if (!CurlReady()) {
    outcome.noOffice = QStringLiteral("libcurl cannot be used");
    return outcome;
  }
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
