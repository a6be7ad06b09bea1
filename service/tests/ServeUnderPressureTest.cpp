// The real "tessaly serve" and office under the conditions of production: many clients
// from one address, idle connections by the thousand, bodies without end, clients that give
// up, and a stop while a request cannot finish.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <vector>

#include "resources/OdsWriter.h"
#include "tests/support/HttpClient.h"
#include "tests/support/OfficeProcesses.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/ServiceProcess.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/TestFiles.h"

namespace tessaly {
namespace {

using Clock = std::chrono::steady_clock;

QJsonObject Json(const HttpReply& reply) { return QJsonDocument::fromJson(reply.body).object(); }

// What is left below `folder` whose name matches `pattern`, as one line: empty when nothing.
QString LeftIn(const QString& folder, const QString& pattern = QStringLiteral("*")) {
  // Hidden is included so leftover dot-files count too. Subdirectories makes `pattern` match names
  // at any depth. Each entry is made relative to `folder` and joined with ", ", so a failing
  // EXPECT_EQ against an empty string prints exactly what remained.
  QStringList left;
  QDirIterator it(folder, {pattern}, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) left << QDir(folder).relativeFilePath(it.next());
  return left.join(QStringLiteral(", "));
}

// Waits (at most `seconds`) until `done` holds; whether it did.
bool WaitUntil(const std::function<bool()>& done, int seconds) {
  // The deadline uses the steady clock, so a change of wall-clock time cannot stretch or cut the
  // wait.
  const auto deadline = Clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (Clock::now() >= deadline) return false;
    // `done` is polled every 50 ms. With `seconds` at 5 that is about 100 checks, and false is
    // returned on the first check after the deadline.
    QThread::msleep(50);
  }
  return true;
}

// One connection driven byte by byte, as a hostile or careless client would.
class RawClient {
 public:
  // To a Unix socket, or to a TCP URL ("http://127.0.0.1:PORT").
  explicit RawClient(const QString& where) {
    // For TCP only the port is taken from the URL; the address is always loopback, whatever host
    // the URL names.
    if (where.startsWith(QLatin1String("http://"))) {
      const QUrl url(where);
      m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(static_cast<uint16_t>(url.port()));
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      // A failed connect closes the socket and sets m_fd to -1, so Connected() reports false,
      // Send() fails and the socket options below are skipped.
      if (::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) Close();
    } else {
      m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      const QByteArray path = QFile::encodeName(where);
      std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
      if (::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) Close();
    }
    // Ten-second receive and send timeouts mean a server that neither answers nor closes cannot
    // hang a test. recv and send then fail instead of blocking forever.
    timeval wait{10, 0};
    if (m_fd >= 0) {
      ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
      ::setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    }
  }
  ~RawClient() { Close(); }
  // Copying is deleted because two copies would close the same descriptor twice.
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool Connected() const { return m_fd >= 0; }

  // MSG_NOSIGNAL turns a write to a connection the server already closed into a failed call
  // instead of a SIGPIPE that would end the test process. A partial send counts as failure too,
  // and the chunked test relies on that false to stop sending.
  bool Send(const QByteArray& bytes) {
    return m_fd >= 0 && ::send(m_fd, bytes.constData(), static_cast<size_t>(bytes.size()),
                               MSG_NOSIGNAL) == bytes.size();
  }

  // Everything the server sends until it closes the connection (or 10 s pass without a
  // byte); `reset` tells whether it ended with a reset.
  QByteArray ReadToEnd(bool* reset = nullptr) {
    QByteArray all;
    char buffer[4096];
    for (;;) {
      // A closed client reads as n = 0, the same as an orderly end of stream.
      const ssize_t n = m_fd >= 0 ? ::recv(m_fd, buffer, sizeof buffer, 0) : 0;
      if (n > 0) {
        all.append(buffer, n);
        continue;
      }
      // A reset is only n < 0 with ECONNRESET. An orderly close (n = 0) or a receive timeout ends
      // the loop with reset left false.
      if (reset) *reset = n < 0 && errno == ECONNRESET;
      return all;
    }
  }

  void Close() {
    // Setting -1 after closing makes a second Close(), such as the destructor after an explicit
    // Close(), do nothing.
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
  }

 private:
  int m_fd = -1;
};

// Only the request line and headers are built here; the caller appends the body. For example,
// ("/convert?name=a.ods", 5) gives "POST /convert?name=a.ods HTTP/1.1\r\nHost:
// x\r\nContent-Length: 5\r\n\r\n".
QByteArray PostHead(const QString& pathAndQuery, qint64 length) {
  return "POST " + pathAndQuery.toUtf8() +
         " HTTP/1.1\r\nHost: x\r\nContent-Length: " + QByteArray::number(length) + "\r\n\r\n";
}

class ServeUnderPressureTest : public ::testing::Test {
 protected:
  // Each test gets a fresh temporary folder, deleted with its files when the fixture is destroyed.
  void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

  QString Path(const QString& name) const { return m_dir.filePath(name); }

  // Each row holds the text "row r", the integer r and r * 0.5, so row 2 is "row 2", 2, 1.0. The
  // idle-connection test looks for "row 2" in the converted output. EXPECT rather than ASSERT is
  // used because ASSERT cannot return from a function that returns a value.
  QByteArray Document(const QString& name, int rows) {
    QList<QList<QVariant>> cells;
    for (int r = 0; r < rows; ++r) cells.append({QStringLiteral("row %1").arg(r), r, r * 0.5});
    QString error;
    EXPECT_TRUE(WriteOds(Path(name), {Sheet{QStringLiteral("Data"), cells}}, {}, &error))
        << qPrintable(error);
    return ReadAll(Path(name));
  }

  // A document the office spends itself on while loading, until its call is stopped.
  QByteArray EndlessDocument() {
    // One written cell carries repeat counts of 1048576 rows and 256 cells, so the file stays
    // small while the sheet it describes is vast.
    Sheet endlessSheet{QStringLiteral("Endless"), {{QStringLiteral("x")}}};
    endlessSheet.lastRowRepeated = 1048576;
    endlessSheet.lastCellRepeated = 256;
    QString error;
    EXPECT_TRUE(WriteOds(Path(QStringLiteral("endless.ods")), {endlessSheet}, {}, &error))
        << qPrintable(error);
    return ReadAll(Path(QStringLiteral("endless.ods")));
  }

  // A missing field, or a reply that is not JSON, reads as 0 through Json().
  static int HealthNumber(ServiceProcess& service, const char* name) {
    return Json(service.Get(QStringLiteral("/health")))[QLatin1String(name)].toInt();
  }

  QTemporaryDir m_dir;
};

TEST_F(ServeUnderPressureTest, ManyRequestsFromOneAddressAreAnsweredNeverReset) {
  // A body the client is still sending when the server decides: a refusal then must wait
  // for it, or the client sees a reset in place of the answer.
  const QByteArray document = Document(QStringLiteral("rows.ods"), 20000);
  // The body must exceed 100 KiB so that it is still arriving when the server decides to refuse
  // it.
  ASSERT_GT(document.size(), 100 * 1024);
  // The service runs with one job and a queue of two, so 24 simultaneous posts must overflow it
  // and draw some 429s.
  ServiceProcess service;
  QString error;
  ASSERT_TRUE(service.Start(
      {QStringLiteral("--jobs"), QStringLiteral("1"), QStringLiteral("--queue"),
       QStringLiteral("2"), QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")},
      &error, ServiceOfficeEnvironment(QStringLiteral("one-address"))))
      << qPrintable(error);
  // The futures are declared after `service` and `document`, so they are destroyed first. A
  // std::async future's destructor waits for its task, so an early ASSERT return still joins every
  // thread before the captured references die.
  std::vector<std::future<HttpReply>> replies;
  for (int i = 0; i < 24; ++i) {
    replies.push_back(std::async(std::launch::async, [&service, &document] {
      // The last argument, true, sends the request over TCP, as the idle-connection test's `tcp`
      // flag shows.
      return service.Post(QStringLiteral("/convert?name=rows.ods"), document, true);
    }));
  }
  QMap<long, int> statuses;
  for (auto& reply : replies) {
    ASSERT_EQ(reply.wait_for(std::chrono::seconds(300)), std::future_status::ready);
    const HttpReply answer = reply.get();
    EXPECT_TRUE(answer.status == 200 || answer.status == 429)
        << answer.status << " " << qPrintable(answer.error + answer.body.left(200));
    ++statuses[answer.status];
  }
  // Both outcomes must occur: at least one conversion is done and at least one is refused.
  EXPECT_GE(statuses.value(200), 1);
  EXPECT_GE(statuses.value(429), 1);

  // The refusal says when to come back, and the connection stays usable.
  std::vector<std::unique_ptr<RawClient>> busy;
  // Three raw clients post full documents to occupy the job and both queue places, so the next
  // request is refused while its body is still arriving.
  for (int i = 0; i < 3; ++i) {
    busy.push_back(std::make_unique<RawClient>(service.TcpUrl()));
    ASSERT_TRUE(busy.back()->Send(
        PostHead(QStringLiteral("/convert?name=rows.ods"), document.size()) + document));
  }
  ASSERT_TRUE(WaitUntil([&] { return HealthNumber(service, "requests_under_way") >= 3; }, 60));
  RawClient refused(service.TcpUrl());
  // A GET /version is pipelined after the refused body. The server must read past the whole body
  // to answer it, and "Connection: close" lets ReadToEnd stop at end of stream rather than after
  // its ten-second timeout.
  ASSERT_TRUE(refused.Send(PostHead(QStringLiteral("/convert?name=rows.ods"), document.size()) +
                           document +
                           "GET /version HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
  bool reset = false;
  const QByteArray answers = refused.ReadToEnd(&reset);
  EXPECT_FALSE(reset);
  EXPECT_TRUE(answers.startsWith("HTTP/1.1 429 ")) << answers.left(200).constData();
  EXPECT_TRUE(answers.contains("\r\nRetry-After: 1\r\n"));
  // The "version" key proves that the second request on the same connection was answered after the
  // refusal.
  EXPECT_TRUE(answers.contains("\"version\"")) << answers.constData();
}

TEST_F(ServeUnderPressureTest, NoOfficeSaysWhenToComeBack) {
  QProcessEnvironment environment = ServiceOfficeEnvironment(QStringLiteral("no-office"));
  // The office path points at a file that is never created inside the test's own folder.
  environment.insert(QStringLiteral("TESSALY_OFFICE"), Path(QStringLiteral("no-such-office")));
  ServiceProcess service;
  QString error;
  ASSERT_TRUE(service.Start({QStringLiteral("--jobs"), QStringLiteral("1")}, &error, environment))
      << qPrintable(error);
  const QByteArray document = Document(QStringLiteral("small.ods"), 3);
  RawClient client(service.Socket());
  ASSERT_TRUE(client.Send(PostHead(QStringLiteral("/convert?name=small.ods"), document.size()) +
                          document +
                          "GET /version HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
  const QByteArray answers = client.ReadToEnd();
  EXPECT_TRUE(answers.startsWith("HTTP/1.1 503 ")) << answers.left(200).constData();
  // An absent office asks clients to come back after 5 seconds, while a full queue asks for 1.
  EXPECT_TRUE(answers.contains("\r\nRetry-After: 5\r\n")) << answers.constData();
  EXPECT_EQ(service.Stop().exitCode, 0);
}

TEST_F(ServeUnderPressureTest, IdleConnectionsLockNobodyOut) {
  const QByteArray document = Document(QStringLiteral("small.ods"), 3);
  ServiceProcess service;
  QString error;
  ASSERT_TRUE(service.Start({QStringLiteral("--jobs"), QStringLiteral("1"),
                             QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")},
                            &error, ServiceOfficeEnvironment(QStringLiteral("idle"))))
      << qPrintable(error);
  // More than a thread for each connection ever allowed, on both transports, some silent,
  // some with their headers half sent.
  std::vector<std::unique_ptr<RawClient>> idle;
  // 300 connections alternate by parity: odd i uses the Unix socket and even i uses TCP. Every
  // third one (i = 0, 3, 6, …) sends a header with no closing blank line, which makes 100
  // half-sent headers.
  for (int i = 0; i < 300; ++i) {
    idle.push_back(std::make_unique<RawClient>(i % 2 ? service.Socket() : service.TcpUrl()));
    ASSERT_TRUE(idle.back()->Connected()) << i;
    if (i % 3 == 0) {
      ASSERT_TRUE(idle.back()->Send("POST /convert HTTP/1.1\r\nHost: x\r\n"));
    }
  }
  for (const bool tcp : {false, true}) {
    HttpCall health;
    // Over the Unix socket the URL host is only a placeholder; unixSocket decides where the call
    // goes.
    health.url =
        (tcp ? service.TcpUrl() : QStringLiteral("http://localhost")) + QStringLiteral("/health");
    if (!tcp) health.unixSocket = service.Socket();
    // A 5-second limit makes a locked-out listener fail quickly instead of hanging the test.
    health.timeoutSeconds = 5;
    const HttpReply answer = Fetch(health);
    EXPECT_EQ(answer.status, 200) << tcp << qPrintable(answer.error);
    const HttpReply converted =
        service.Post(QStringLiteral("/convert?name=small.ods"), document, tcp);
    EXPECT_EQ(converted.status, 200) << tcp << qPrintable(converted.error);
    EXPECT_TRUE(converted.body.contains("row 2"));
  }
  // All idle connections are closed before the stop, so the stop must still leave the temporary
  // folder empty.
  idle.clear();
  EXPECT_EQ(service.Stop().exitCode, 0);
  EXPECT_EQ(LeftIn(service.TempFolder()), QString());
}

TEST_F(ServeUnderPressureTest, AChunkedBodyOverTheLimitIsRefusedWith413) {
  ServiceProcess service;
  QString error;
  ASSERT_TRUE(service.Start(
      {QStringLiteral("--jobs"), QStringLiteral("1"), QStringLiteral("--max-size"),
       QStringLiteral("1"), QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")},
      &error, ServiceOfficeEnvironment(QStringLiteral("chunked"))))
      << qPrintable(error);
  for (const bool tcp : {false, true}) {
    RawClient client(tcp ? service.TcpUrl() : service.Socket());
    ASSERT_TRUE(client.Send(
        "POST /convert?name=big.ods HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"));
    // Chunks up to three times the limit, as long as the server takes them.
    const QByteArray chunk = "10000\r\n" + QByteArray(0x10000, 'x') + "\r\n";
    bool sending = true;
    // At most 3 MiB / 64 KiB = 48 chunks are sent against the 1 MB limit. The loop ends early once
    // a Send fails because the server has closed the connection or stopped reading for ten
    // seconds.
    for (int sent = 0; sent < 3 * 1024 * 1024 && sending; sent += 0x10000)
      sending = client.Send(chunk);
    // A client that could send it all ends its body as it should.
    if (sending) client.Send("0\r\n\r\n");
    bool reset = false;
    const QByteArray answer = client.ReadToEnd(&reset);
    EXPECT_FALSE(reset) << tcp;
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 413 ")) << tcp << " " << answer.left(200).constData();
    const QByteArray body = answer.mid(answer.indexOf("\r\n\r\n") + 4);
    EXPECT_EQ(QJsonDocument::fromJson(body).object()[QStringLiteral("error")].toString(),
              QStringLiteral("the document is larger than 1 MB"))
        << body.constData();
  }
  // Request folders may be removed a little after the reply, so their disappearance is awaited for
  // up to 10 seconds.
  EXPECT_TRUE(WaitUntil(
      [&] { return LeftIn(service.TempFolder(), QStringLiteral("request-*")).isEmpty(); }, 10));
  EXPECT_EQ(HealthNumber(service, "requests_under_way"), 0);
  EXPECT_EQ(service.Stop().exitCode, 0);
}

TEST_F(ServeUnderPressureTest, AClientThatGivesUpCostsNoOffice) {
  // Still converting whenever its client goes, however busy the machine: a merely big
  // document could be done by then.
  const QByteArray big = EndlessDocument();
  const QByteArray small = Document(QStringLiteral("small.ods"), 3);
  ServiceProcess service;
  QString error;
  // The 15-second timeout bounds the endless conversion, so a service that ignores the departed
  // client still finishes eventually.
  ASSERT_TRUE(service.Start({QStringLiteral("--jobs"), QStringLiteral("1"),
                             QStringLiteral("--timeout"), QStringLiteral("15")},
                            &error, ServiceOfficeEnvironment(QStringLiteral("gone"))))
      << qPrintable(error);
  // One converting, one waiting behind it; both clients go.
  RawClient converting(service.Socket());
  ASSERT_TRUE(converting.Send(PostHead(QStringLiteral("/convert?name=big.ods"), big.size()) + big));
  // The big document must be on an office before the second client connects, so that the small one
  // lands in the queue.
  ASSERT_TRUE(WaitUntil([&] { return HealthNumber(service, "offices_busy") == 1; }, 60));
  RawClient waiting(service.Socket());
  ASSERT_TRUE(
      waiting.Send(PostHead(QStringLiteral("/convert?name=small.ods"), small.size()) + small));
  ASSERT_TRUE(WaitUntil([&] { return HealthNumber(service, "queued") == 1; }, 30));
  waiting.Close();
  // Out of the queue at once, not when an office would have come to it.
  EXPECT_TRUE(WaitUntil([&] { return HealthNumber(service, "queued") == 0; }, 5));
  EXPECT_EQ(HealthNumber(service, "clients_gone_queued"), 1);
  // The converting request still holds its office at this point; only the queued one has gone.
  EXPECT_EQ(HealthNumber(service, "offices_busy"), 1);
  converting.Close();
  EXPECT_TRUE(WaitUntil([&] { return HealthNumber(service, "clients_gone_converting") == 1; }, 5));
  // Neither left its document behind once the office's call was stopped, and an office
  // serves the next client.
  EXPECT_TRUE(WaitUntil(
      [&] { return LeftIn(service.TempFolder(), QStringLiteral("request-*")).isEmpty(); }, 60));
  // The next conversion succeeding shows the office was freed, not left stuck on the abandoned
  // document.
  const HttpReply next = service.Post(QStringLiteral("/convert?name=small.ods"), small);
  EXPECT_EQ(next.status, 200) << qPrintable(next.error + next.body);
  EXPECT_EQ(HealthNumber(service, "requests_under_way"), 0);
  EXPECT_TRUE(service.Output().contains(QStringLiteral("small.ods: taken out of the queue")));
  EXPECT_TRUE(service.Output().contains(QStringLiteral("big.ods: its result discarded")));
  EXPECT_EQ(service.Stop().exitCode, 0);
}

TEST_F(ServeUnderPressureTest, SigtermEndsWithinTheTimeoutWhateverARequestDoes) {
  const QByteArray small = Document(QStringLiteral("small.ods"), 3);
  const QByteArray endless = EndlessDocument();
  ServiceProcess service;
  QString error;
  // Three clients are set up: one converting the endless document, one queued behind it, and one
  // that sends only "PK" of a promised 100000 bytes.
  constexpr int kTimeout = 3;
  ASSERT_TRUE(service.Start({QStringLiteral("--jobs"), QStringLiteral("1"),
                             QStringLiteral("--timeout"), QString::number(kTimeout)},
                            &error, ServiceOfficeEnvironment(QStringLiteral("sigterm-bound"))))
      << qPrintable(error);
  RawClient stuck(service.Socket());
  ASSERT_TRUE(
      stuck.Send(PostHead(QStringLiteral("/convert?name=endless.ods"), endless.size()) + endless));
  RawClient queued(service.Socket());
  ASSERT_TRUE(
      queued.Send(PostHead(QStringLiteral("/convert?name=small.ods"), small.size()) + small));
  RawClient uploading(service.Socket());
  ASSERT_TRUE(uploading.Send(PostHead(QStringLiteral("/convert?name=half.ods"), 100000) + "PK"));
  // Two is enough because the half-sent upload may not yet count as under way.
  ASSERT_TRUE(WaitUntil([&] { return HealthNumber(service, "requests_under_way") >= 2; }, 30));

  const auto begun = Clock::now();
  ::kill(static_cast<pid_t>(service.Pid()), SIGTERM);
  const ProgramRun end = service.Stop(0, 60);
  const double seconds = std::chrono::duration<double>(Clock::now() - begun).count();
  // The whole stop, from SIGTERM to exit, must take less than 3 + 5 = 8 seconds.
  EXPECT_LT(seconds, kTimeout + 5);
  EXPECT_EQ(end.exitCode, 0) << qPrintable(end.errorOutput);
  // A clean stop removes the Unix socket file and every temporary file.
  EXPECT_FALSE(QFile::exists(service.Socket()));
  EXPECT_EQ(LeftIn(service.TempFolder()), QString());
  // No office process may remain that uses this test's profile root.
  EXPECT_EQ(WaitForNoOfficeUsing(ServiceProfileRoot(QStringLiteral("sigterm-bound"))),
            QList<qint64>());
}

}  // namespace
}  // namespace tessaly
