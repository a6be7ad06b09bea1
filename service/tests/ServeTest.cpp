// Runs the real "tessaly serve" with the real office and asks it over its Unix socket and
// over TCP, as its clients would.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <thread>

#include "office/AddressSpaceWatch.h"
#include "office/UnoOffice.h"
#include "resources/OdsWriter.h"
#include "tests/support/HtmlCells.h"
#include "tests/support/HttpClient.h"
#include "tests/support/OdsFixtures.h"
#include "tests/support/OfficeFixtures.h"
#include "tests/support/OfficeProcesses.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/ServiceProcess.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/TestFiles.h"
#include "tests/support/UnprivilegedRun.h"
#include "tests/support/ZipEntries.h"

namespace tessaly {
namespace {

// A picture of one red pixel.
const QByteArray kPng = QByteArray::fromBase64(
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVR4nGP4z8AAAAMBAQDJ/pLvAAAAAElFTkSuQmCC");

// The HTML without the lines that differ from run to run.
QByteArray WithoutStampLines(const QByteArray& html) {
  QByteArrayList kept;
  for (const QByteArray& line : html.split('\n')) {
    if (line.contains("name=\"generator\"") || line.contains("name=\"created\"") ||
        line.contains("name=\"changed\"")) {
      continue;
    }
    kept << line;
  }
  return kept.join('\n');
}

// Every file below `folder` with its content, by path relative to it.
QMap<QString, QByteArray> FilesBelow(const QString& folder) {
  QMap<QString, QByteArray> files;
  QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    files.insert(QDir(folder).relativeFilePath(path), ReadAll(path));
  }
  return files;
}

// What a service left in its temporary folder (or its requests left in the service's own
// folder there), as one line: empty when nothing.
QString LeftIn(const QString& folder, const QString& pattern = QStringLiteral("*")) {
  QStringList left;
  QDirIterator it(folder, {pattern}, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) left << QDir(folder).relativeFilePath(it.next());
  return left.join(QStringLiteral(", "));
}

QJsonObject Json(const HttpReply& reply) { return QJsonDocument::fromJson(reply.body).object(); }

class ServeTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

  QString Path(const QString& name) const { return m_dir.filePath(name); }

  QString MakeSheets(const QString& name, const QList<Sheet>& sheets,
                     const OdsExtras& extras = {}) {
    QString error;
    EXPECT_TRUE(WriteOds(Path(name), sheets, extras, &error)) << qPrintable(error);
    return Path(name);
  }

  QString MakeFile(const QString& name, const QByteArray& content) {
    QFile file(Path(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    return Path(name);
  }

  // A file the office spends its memory on while loading, for as long as it is let.
  QString MakeEndlessSheet(const QString& name) {
    Sheet sheet{QStringLiteral("Endless"), {{QStringLiteral("x")}}};
    sheet.lastRowRepeated = 1048576;
    sheet.lastCellRepeated = 256;
    return MakeSheets(name, {sheet});
  }

  // Converts with the command line, into `folder`.
  void ConvertWithCommand(const QStringList& arguments, const QString& folder) {
    ASSERT_TRUE(QDir().mkpath(folder));
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(ServiceOfficeEnvironment());
    process.setProcessEnvironment(environment);
    process.setProgram(ProgramPath());
    process.setArguments(QStringList{QStringLiteral("convert"), QStringLiteral("--out"), folder} +
                         arguments);
    process.start();
    const ProgramRun run = FinishProgram(process);
    ASSERT_EQ(run.exitCode, 0) << qPrintable(run.errorOutput);
  }

  QString WriteToken() {
    MakeFile(QStringLiteral("token"), "s3cret-token-of-the-test-0123456789\n");
    return Path(QStringLiteral("token"));
  }

  static QByteArray Bearer() {
    return QByteArrayLiteral("Authorization: Bearer s3cret-token-of-the-test-0123456789");
  }

  QTemporaryDir m_dir;
};

TEST_F(ServeTest, ConvertsAsConvertDoesOverBothTransports) {
  const QString plain = MakeSheets(QStringLiteral("plain.ods"),
                                   {Sheet{QStringLiteral("Data"),
                                          {{QStringLiteral("Name"), QStringLiteral("Amount")},
                                           {QStringLiteral("Grüße & <b>"), 42}}}});
  OdsExtras picture;
  picture.embeddedPng = kPng;
  const QString pictured =
      MakeSheets(QStringLiteral("two sheets.ods"),
                 {Sheet{QStringLiteral("Alpha"), {{QStringLiteral("first"), 1}}},
                  Sheet{QStringLiteral("Beta"), {{QStringLiteral("second"), 2}}}},
                 picture);
  ConvertWithCommand({plain, pictured}, Path(QStringLiteral("whole")));
  ConvertWithCommand({QStringLiteral("--split-sheets"), pictured}, Path(QStringLiteral("split")));
  ConvertWithCommand({QStringLiteral("--images"), QStringLiteral("skip"), pictured},
                     Path(QStringLiteral("skipped")));
  const QMap<QString, QByteArray> whole = FilesBelow(Path(QStringLiteral("whole")));
  QMap<QString, QByteArray> picturedWhole = whole;
  picturedWhole.remove(QStringLiteral("plain.html"));
  ASSERT_GE(picturedWhole.size(), 2) << "the command line wrote no picture";

  ServiceProcess service;
  QString error;
  ASSERT_TRUE(
      service.Start({QStringLiteral("--jobs"), QStringLiteral("1"), QStringLiteral("--listen"),
                     QStringLiteral("127.0.0.1:0"), QStringLiteral("--token-file"), WriteToken()},
                    &error, ServiceOfficeEnvironment()))
      << qPrintable(error);

  for (const bool tcp : {false, true}) {
    SCOPED_TRACE(tcp ? "TCP" : "Unix socket");
    const QList<QByteArray> token = tcp ? QList<QByteArray>{Bearer()} : QList<QByteArray>{};
    // One page without pictures: the page itself.
    HttpReply reply =
        service.Post(QStringLiteral("/convert?name=plain.ods"), ReadAll(plain), tcp, token);
    ASSERT_EQ(reply.status, 200) << qPrintable(reply.error + reply.body);
    EXPECT_EQ(reply.contentType, "text/html; charset=utf-8");
    EXPECT_EQ(WithoutStampLines(reply.body),
              WithoutStampLines(whole[QStringLiteral("plain.html")]));

    // A page with its pictures: a zip, named as the command line names them.
    reply = service.Post(QStringLiteral("/convert?name=two%20sheets.ods"), ReadAll(pictured), tcp,
                         token);
    ASSERT_EQ(reply.status, 200) << qPrintable(reply.error + reply.body);
    EXPECT_EQ(reply.contentType, "application/zip");
    QMap<QString, QByteArray> entries = ZipEntries(reply.body, &error);
    ASSERT_EQ(entries.keys(), picturedWhole.keys()) << qPrintable(error);
    for (const QString& name : entries.keys()) {
      EXPECT_EQ(WithoutStampLines(entries[name]), WithoutStampLines(picturedWhole[name]))
          << qPrintable(name);
    }

    // Split sheets: a zip of the pages (and their pictures).
    reply = service.Post(QStringLiteral("/convert?name=two%20sheets.ods&split-sheets"),
                         ReadAll(pictured), tcp, token);
    ASSERT_EQ(reply.status, 200) << qPrintable(reply.error + reply.body);
    entries = ZipEntries(reply.body, &error);
    const QMap<QString, QByteArray> split = FilesBelow(Path(QStringLiteral("split")));
    ASSERT_EQ(entries.keys(), split.keys()) << qPrintable(error);
    EXPECT_TRUE(entries.contains(QStringLiteral("two sheets-Alpha.html")));
    EXPECT_TRUE(entries.contains(QStringLiteral("two sheets-Beta.html")));
    for (const QString& name : entries.keys()) {
      EXPECT_EQ(WithoutStampLines(entries[name]), WithoutStampLines(split[name]))
          << qPrintable(name);
    }

    // Without pictures: one page again.
    reply = service.Post(QStringLiteral("/convert?name=two%20sheets.ods&images=skip"),
                         ReadAll(pictured), tcp, token);
    ASSERT_EQ(reply.status, 200) << qPrintable(reply.error + reply.body);
    EXPECT_EQ(reply.contentType, "text/html; charset=utf-8");
    EXPECT_EQ(WithoutStampLines(reply.body),
              WithoutStampLines(ReadAll(Path(QStringLiteral("skipped/two sheets.html")))));
  }

  // The local fast path writes where it is told, as the command line would.
  const QString output = Path(QStringLiteral("fast/plain.html"));
  ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("fast"))));
  const HttpReply fast = service.Post(QStringLiteral("/convert?source=%1&output=%2")
                                          .arg(QString::fromUtf8(QUrl::toPercentEncoding(plain)),
                                               QString::fromUtf8(QUrl::toPercentEncoding(output))),
                                      {});
  ASSERT_EQ(fast.status, 200) << qPrintable(fast.error + fast.body);
  EXPECT_EQ(Json(fast)[QStringLiteral("status")].toString(), QStringLiteral("converted"));
  EXPECT_EQ(WithoutStampLines(ReadAll(output)),
            WithoutStampLines(whole[QStringLiteral("plain.html")]));

  EXPECT_EQ(LeftIn(service.TempFolder(), QStringLiteral("request-*")), QString());
  const ProgramRun end = service.Stop();
  EXPECT_EQ(end.exitCode, 0) << qPrintable(end.errorOutput);
  EXPECT_EQ(LeftIn(service.TempFolder()), QString());
  // The token is a secret: never told.
  EXPECT_FALSE(end.errorOutput.contains(QStringLiteral("s3cret")));
}

TEST_F(ServeTest, PageOptionsAndAPasswordGoThroughAsOnTheCommandLine) {
  OdsExtras picture;
  picture.embeddedPng = kPng;
  const QString pictured =
      MakeSheets(QStringLiteral("pictured.ods"),
                 {Sheet{QStringLiteral("Data"), {{QStringLiteral("pic")}}}}, picture);
  const QString source = MakeSheets(QStringLiteral("source.ods"),
                                    {Sheet{QStringLiteral("Data"), {{QStringLiteral("locked")}}}});
  const QString password = QStringLiteral("Zq9-pass word-Wx");
  const QString wrong = QStringLiteral("wrong-Pw-42");
  {
    OfficeLaunch launch;
    launch.headless = true;
    launch.profileRoot = Path(QStringLiteral("fixture-profiles"));
    UnoOffice maker(launch);
    QString error;
    ASSERT_TRUE(
        SaveWithPassword(maker, source, Path(QStringLiteral("protected.ods")), password, &error))
        << qPrintable(error);
  }
  ConvertWithCommand({QStringLiteral("--images"), QStringLiteral("inline"), pictured},
                     Path(QStringLiteral("inline")));

  ServiceProcess service;
  QString error;
  ASSERT_TRUE(service.Start({QStringLiteral("--jobs"), QStringLiteral("1"), QStringLiteral("-v")},
                            &error, ServiceOfficeEnvironment()))
      << qPrintable(error);

  // Pictures inside: one page, no zip, as the command line writes it.
  HttpReply reply =
      service.Post(QStringLiteral("/convert?name=pictured.ods&images=inline"), ReadAll(pictured));
  ASSERT_EQ(reply.status, 200) << qPrintable(reply.error + reply.body);
  EXPECT_EQ(reply.contentType, "text/html; charset=utf-8");
  EXPECT_TRUE(reply.body.contains("src=\"data:image/png;base64,")) << reply.body.toStdString();
  EXPECT_EQ(WithoutStampLines(reply.body),
            WithoutStampLines(ReadAll(Path(QStringLiteral("inline/pictured.html")))));

  // A text source read as the query says: semicolons, windows-1252.
  reply = service.Post(
      QStringLiteral("/convert?name=names.csv&csv-separator=semicolon&csv-encoding=windows-1252"),
      "M\xfcller;3,5\n");
  ASSERT_EQ(reply.status, 200) << qPrintable(reply.error + reply.body);
  EXPECT_EQ(HtmlCellTexts(MakeFile(QStringLiteral("names.html"), reply.body)),
            (QStringList{QStringLiteral("M\u00fcller"), QStringLiteral("3,5")}));

  // Wrong values, and a password where it would be seen, are wrong requests.
  for (const char* query : {"links=maybe", "images=embedded", "fragment=yes", "password=x",
                            "recalc=yes", "csv-encoding=klingon-8", "csv-first-row=0"}) {
    reply = service.Post(QStringLiteral("/convert?name=pictured.ods&") + QLatin1String(query),
                         ReadAll(pictured));
    EXPECT_EQ(reply.status, 400) << query << qPrintable(reply.body);
  }

  const QByteArray locked = ReadAll(Path(QStringLiteral("protected.ods")));
  const struct {
    QByteArray header;
    long status;
    QString error;
  } attempts[] = {
      {{},
       422,
       QStringLiteral("protected.ods is protected by a password; give it with the header "
                      "X-Tessaly-Password.")},
      {"X-Tessaly-Password: " + wrong.toUtf8(), 422,
       QStringLiteral("The password given does not open protected.ods.")},
      {"X-Tessaly-Password: " + password.toUtf8(), 200, {}},
  };
  for (const auto& attempt : attempts) {
    SCOPED_TRACE(attempt.header.toStdString());
    const QList<QByteArray> headers =
        attempt.header.isEmpty() ? QList<QByteArray>{} : QList<QByteArray>{attempt.header};
    reply = service.Post(QStringLiteral("/convert?name=protected.ods"), locked, false, headers);
    EXPECT_EQ(reply.status, attempt.status) << qPrintable(reply.error + reply.body);
    if (attempt.status != 200) {
      EXPECT_EQ(ErrorOf(reply), attempt.error);
      continue;
    }
    const QString page = MakeFile(QStringLiteral("protected.html"), reply.body);
    EXPECT_TRUE(HtmlCellTexts(page).contains(QStringLiteral("locked"))) << reply.body.toStdString();
  }

  const ProgramRun end = service.Stop();
  EXPECT_EQ(end.exitCode, 0) << qPrintable(end.errorOutput);
  EXPECT_FALSE(end.errorOutput.contains(password)) << qPrintable(end.errorOutput);
  EXPECT_FALSE(end.errorOutput.contains(wrong)) << qPrintable(end.errorOutput);
  EXPECT_EQ(LeftIn(service.TempFolder()), QString());
}

// Sends `request` over the Unix socket at `socket` and returns all the server sent until it
// closed the connection (or sent nothing for 30 s).
QByteArray RawAnswer(const QString& socket, const QByteArray& request) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const QByteArray path = QFile::encodeName(socket);
  std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return QByteArrayLiteral("cannot connect: ") + std::strerror(errno);
  }
  timeval wait{30, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  QByteArray answer;
  if (::write(fd, request.constData(), static_cast<size_t>(request.size())) == request.size()) {
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) answer.append(buffer, n);
  }
  ::close(fd);
  return answer;
}

// The same, the answer's status line only.
QByteArray RawRequest(const QString& socket, const QByteArray& request) {
  const QByteArray answer = RawAnswer(socket, request);
  return answer.left(answer.indexOf('\r'));
}

TEST_F(ServeTest, EveryFailureAnswersItsStatus) {
  const QString good =
      MakeSheets(QStringLiteral("good.ods"), {Sheet{QStringLiteral("Data"), {{1, 2}}}});
  const QString endless = MakeEndlessSheet(QStringLiteral("endless.ods"));
  ServiceProcess service;
  QString error;
  ASSERT_TRUE(
      service.Start({QStringLiteral("--jobs"), QStringLiteral("1"), QStringLiteral("--queue"),
                     QStringLiteral("0"), QStringLiteral("--timeout"), QStringLiteral("8"),
                     // Only the timeout ends the endless document below.
                     QStringLiteral("--memory-limit"), QStringLiteral("0"),
                     QStringLiteral("--max-size"), QStringLiteral("1"), QStringLiteral("--listen"),
                     QStringLiteral("127.0.0.1:0"), QStringLiteral("--token-file"), WriteToken()},
                    &error, ServiceOfficeEnvironment()))
      << qPrintable(error);
  const QByteArray document = ReadAll(good);
  const QString pathQuery =
      QStringLiteral("/convert?source=%1&output=%2").arg(good, Path(QStringLiteral("out.html")));

  struct Case {
    const char* what;
    std::function<HttpReply()> send;
    long status;
    const char* saying;
  };
  const QList<Case> cases = {
      {"an unknown parameter",
       [&] { return service.Post(QStringLiteral("/convert?colour=red"), document); }, 400,
       "unknown parameter \"colour\""},
      {"a wrong value",
       [&] { return service.Post(QStringLiteral("/convert?images=some"), document); }, 400,
       "images takes"},
      {"a name with a folder",
       [&] { return service.Post(QStringLiteral("/convert?name=../a.ods"), document); }, 400,
       "name must be a file name"},
      {"no token over TCP",
       [&] { return service.Post(QStringLiteral("/convert"), document, true); }, 401,
       "Authorization"},
      {"a wrong token",
       [&] {
         return service.Post(QStringLiteral("/convert"), document, true,
                             {QByteArrayLiteral("Authorization: Bearer s3cret-token-of-the-tesT")});
       },
       401, "Authorization"},
      {"a path request over TCP", [&] { return service.Post(pathQuery, {}, true, {Bearer()}); },
       403, "Unix socket"},
      {"an unknown address", [&] { return service.Get(QStringLiteral("/nothing")); }, 404,
       "/nothing"},
      {"a wrong method", [&] { return service.Get(QStringLiteral("/convert")); }, 405, "POST"},
      {"no length",
       [&] {
         return service.Post(QStringLiteral("/convert"), {}, false,
                             {QByteArrayLiteral("Content-Length:")});
       },
       411, "Content-Length"},
      // As clients send large bodies: the refusal comes before the body, which a client
      // sending it at once could meet as a closed connection instead of the answer.
      {"too big",
       [&] {
         return service.Post(QStringLiteral("/convert"), QByteArray(1500000, 'x'), false,
                             {QByteArrayLiteral("Expect: 100-continue")});
       },
       413, "larger than 1 MB"},
      {"not a spreadsheet",
       [&] { return service.Post(QStringLiteral("/convert?name=notes.ods"), "just text\n"); }, 422,
       "could not open notes.ods"},
      {"an empty file", [&] { return service.Post(QStringLiteral("/convert?name=empty.ods"), {}); },
       422, "empty"},
      {"no such sheet",
       [&] { return service.Post(QStringLiteral("/convert?sheet=Nope"), document); }, 422,
       "no sheet \"Nope\""},
  };
  for (const Case& c : cases) {
    const HttpReply reply = c.send();
    EXPECT_EQ(reply.status, c.status) << c.what << ": " << qPrintable(reply.error + reply.body);
    EXPECT_EQ(reply.contentType, "application/json") << c.what;
    EXPECT_TRUE(ErrorOf(reply).contains(QString::fromUtf8(c.saying)))
        << c.what << ": " << qPrintable(ErrorOf(reply));
  }

  // A process of another user on the Unix socket may not name files. The socket is opened
  // to everyone for this, which only leaves the server's own check.
  if (::geteuid() == 0) {
    ASSERT_EQ(
        ::chmod(QFile::encodeName(QFileInfo(service.Socket()).absolutePath()).constData(), 0711),
        0);
    ASSERT_EQ(::chmod(QFile::encodeName(service.Socket()).constData(), 0666), 0);
    const QByteArray request =
        "POST " + pathQuery.toUtf8() +
        " HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    const std::optional<QByteArray> status =
        RunUnprivileged([&] { return RawRequest(service.Socket(), request); }, &error);
    ASSERT_TRUE(status) << qPrintable(error);
    EXPECT_EQ(*status, "HTTP/1.1 403 Forbidden");
    EXPECT_EQ(RawRequest(service.Socket(), request), "HTTP/1.1 200 OK");
  }

  // With its one office on a document that never loads and no room to queue, the next
  // document is turned away; the endless one is stopped after --timeout.
  auto stuck = std::async(std::launch::async, [&] {
    return service.Post(QStringLiteral("/convert?name=endless.ods"), ReadAll(endless));
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (
      Json(service.Get(QStringLiteral("/health")))[QStringLiteral("requests_under_way")].toInt() <
          1 &&
      std::chrono::steady_clock::now() < deadline) {
    QThread::msleep(50);
  }
  const HttpReply turnedAway = service.Post(QStringLiteral("/convert"), document);
  EXPECT_EQ(turnedAway.status, 429) << qPrintable(turnedAway.body);
  ASSERT_EQ(stuck.wait_for(std::chrono::seconds(120)), std::future_status::ready);
  const HttpReply timedOut = stuck.get();
  EXPECT_EQ(timedOut.status, 504) << qPrintable(timedOut.body);
  EXPECT_TRUE(ErrorOf(timedOut).contains(QStringLiteral("did not answer within 8 s")))
      << qPrintable(ErrorOf(timedOut));
  // And the next gets a fresh office.
  EXPECT_EQ(service.Post(QStringLiteral("/convert"), document).status, 200);

  EXPECT_EQ(LeftIn(service.TempFolder(), QStringLiteral("request-*")), QString());
  const ProgramRun end = service.Stop();
  EXPECT_EQ(end.exitCode, 0) << qPrintable(end.errorOutput);
  EXPECT_EQ(LeftIn(service.TempFolder()), QString());
}

TEST_F(ServeTest, NoOfficeAnswersUnavailable) {
  QProcessEnvironment environment = ServiceOfficeEnvironment();
  environment.insert(QStringLiteral("TESSALY_OFFICE"), Path(QStringLiteral("no-such-office")));
  ServiceProcess service;
  QString error;
  ASSERT_TRUE(service.Start({QStringLiteral("--jobs"), QStringLiteral("1")}, &error, environment))
      << qPrintable(error);
  const HttpReply reply = service.Post(QStringLiteral("/convert"), "anything");
  EXPECT_EQ(reply.status, 503) << qPrintable(reply.body);
  EXPECT_TRUE(ErrorOf(reply).contains(QStringLiteral("no office could be started")))
      << qPrintable(ErrorOf(reply));
  const HttpReply health = service.Get(QStringLiteral("/health"));
  EXPECT_EQ(health.status, 503) << qPrintable(health.body);
  EXPECT_EQ(service.Stop().exitCode, 0);
}

TEST_F(ServeTest, RequestsThatCouldBeReadTwoWaysAreRefused) {
  const QByteArray document =
      ReadAll(MakeSheets(QStringLiteral("good.ods"), {Sheet{QStringLiteral("Data"), {{1, 2}}}}));
  ServiceProcess service;
  QString error;
  ASSERT_TRUE(service.Start({QStringLiteral("--jobs"), QStringLiteral("1")}, &error,
                            ServiceOfficeEnvironment()))
      << qPrintable(error);
  const auto post = [&](const QByteArray& query, const QByteArray& headers = {}) {
    return "POST /convert" + query + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" + headers +
           (headers.contains("Content-Length") || headers.contains("Transfer-Encoding")
                ? QByteArray()
                : "Content-Length: " + QByteArray::number(document.size()) + "\r\n") +
           "\r\n" + document;
  };
  const QByteArray longName = QByteArray(252, 'n') + ".ods";
  const QByteArray longPage = QByteArray(243, 'n') + ".ods";
  struct Case {
    const char* what;
    QByteArray request;
    const char* saying;
  };
  const QList<Case> cases = {
      {"an option twice", post("?images=skip&images=inline"), "images is given more than once"},
      {"a name twice", post("?name=a.ods&name=b.ods"), "name is given more than once"},
      {"a NUL in the name", post("?name=a%00b.ods"), "a parameter holds a NUL character"},
      {"a CR in the name", post("?name=a%0Db.ods"), "without control characters"},
      {"a LF in the name", post("?name=a%0Ab.ods"), "without control characters"},
      {"a slash in the name", post("?name=a%2Fb.ods"), "name must be a file name"},
      {"a name over 255 bytes", post("?name=" + longName), "longer than 255 bytes (256 bytes)"},
      {"a page name too long", post("?name=" + longPage), "too long for its page's name"},
      {"a NUL in a path", post("?source=/tmp/a.ods%00.txt&output=/tmp/a.html"),
       "a parameter holds a NUL character"},
      {"two different lengths", post("", "Content-Length: 3\r\nContent-Length: 5\r\n"),
       "two different Content-Length headers"},
      {"a length and chunks", post("", "Content-Length: 3\r\nTransfer-Encoding: chunked\r\n"),
       "both Content-Length and Transfer-Encoding"},
  };
  for (const Case& c : cases) {
    const QByteArray answer = RawAnswer(service.Socket(), c.request);
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 400 Bad Request\r\n"))
        << c.what << ": " << answer.data();
    // One answer: a second status line would be read as the answer to the next request.
    EXPECT_EQ(answer.count("HTTP/1.1 "), 1) << c.what << ": " << answer.data();
    EXPECT_TRUE(answer.contains(c.saying)) << c.what << ": " << answer.data();
  }
  // A request line that is no request.
  const QByteArray garbage = RawAnswer(service.Socket(), "\x01\x02 nonsense\r\n\r\n");
  EXPECT_TRUE(garbage.startsWith("HTTP/1.1 400 ")) << garbage.data();
  // The same value twice is one length; and a sheet may be asked for more than once.
  EXPECT_EQ(
      RawRequest(service.Socket(),
                 post("?name=good.ods",
                      "Content-Length: " + QByteArray::number(document.size()) +
                          "\r\nContent-Length: " + QByteArray::number(document.size()) + "\r\n")),
      "HTTP/1.1 200 OK");
  EXPECT_EQ(RawRequest(service.Socket(), post("?sheet=Data&sheet=1")), "HTTP/1.1 200 OK");
  // Longest names that fit: stored as sent, the page named after them.
  const QByteArray fits = QByteArray(242, 'n') + ".ods";
  const HttpReply named =
      service.Post(QStringLiteral("/convert?name=") + QString::fromLatin1(fits), document);
  EXPECT_EQ(named.status, 200) << qPrintable(named.error + named.body);
  EXPECT_TRUE(named.Header("content-disposition").contains(QByteArray(242, 'n') + ".html"));
  EXPECT_EQ(service.Stop().exitCode, 0);
}

// The lines of the Prometheus text `metrics` by name with labels, each with its value.
QMap<QString, double> MetricValues(const QByteArray& metrics) {
  QMap<QString, double> values;
  for (const QByteArray& line : metrics.split('\n')) {
    if (line.isEmpty() || line.startsWith('#')) continue;
    const qsizetype space = line.lastIndexOf(' ');
    values.insert(QString::fromUtf8(line.left(space)), line.mid(space + 1).toDouble());
  }
  return values;
}

// The office's restarts by cause, as /metrics tells them.
double Restarts(ServiceProcess& service, const char* cause) {
  return MetricValues(service.Get(QStringLiteral("/metrics")).body)
      .value(
          QStringLiteral("tessaly_office_restarts_total{cause=\"%1\"}").arg(QLatin1String(cause)),
          -1);
}

TEST_F(ServeTest, MetricsCountWhatTheServiceDid) {
  const QByteArray good =
      ReadAll(MakeSheets(QStringLiteral("good.ods"), {Sheet{QStringLiteral("Data"), {{1, 2}}}}));
  ServiceProcess service;
  QString error;
  // Each office converts one document, then makes way for the next.
  ASSERT_TRUE(service.Start({QStringLiteral("--jobs"), QStringLiteral("1"),
                             QStringLiteral("--restart-after"), QStringLiteral("1")},
                            &error, ServiceOfficeEnvironment()))
      << qPrintable(error);
  qint64 sentBodies = 0;
  const auto sent = [&](const HttpReply& reply) {
    sentBodies += reply.body.size();
    return reply.status;
  };
  EXPECT_EQ(sent(service.Get(QStringLiteral("/health"))), 200);
  EXPECT_EQ(sent(service.Post(QStringLiteral("/convert?name=a.ods"), good)), 200);
  EXPECT_EQ(sent(service.Post(QStringLiteral("/convert?name=b.ods"), good)), 200);
  EXPECT_EQ(sent(service.Post(QStringLiteral("/convert?name=notes.ods"), "just text\n")), 422);
  EXPECT_EQ(sent(service.Post(QStringLiteral("/convert?colour=red"), good)), 400);
  EXPECT_EQ(sent(service.Get(QStringLiteral("/nothing/at/all"))), 404);

  // Each office is replaced right after its document, maybe a moment after the answer; the
  // one office of --jobs 1 has a started spare beside it.
  constexpr int kOfficesUp = 2;
  HttpReply reply;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    reply = service.Get(QStringLiteral("/metrics"));
    ASSERT_EQ(reply.status, 200);
    const QMap<QString, double> now = MetricValues(reply.body);
    if ((now.value(QStringLiteral("tessaly_offices_up")) == kOfficesUp &&
         now.value(QStringLiteral(R"(tessaly_office_restarts_total{cause="restart-after"})")) ==
             3) ||
        std::chrono::steady_clock::now() > deadline) {
      break;
    }
    sentBodies += reply.body.size();
    QThread::msleep(100);
  }
  EXPECT_EQ(reply.contentType, "text/plain; version=0.0.4; charset=utf-8");
  // Every family is described, and every line is a name, its labels and a number.
  const QRegularExpression sample(
      QStringLiteral(R"(^(tessaly_[a-z_]+)(\{[a-z_]+="[^"]*"(,[a-z_]+="[^"]*")*\})? [-+0-9.e]+$)"));
  QSet<QString> described;
  for (const QByteArray& line : reply.body.split('\n')) {
    if (line.isEmpty()) continue;
    if (line.startsWith("# TYPE ")) {
      described << QString::fromUtf8(line.split(' ').value(2));
      continue;
    }
    if (line.startsWith("# HELP ")) continue;
    const QRegularExpressionMatch match = sample.match(QString::fromUtf8(line));
    ASSERT_TRUE(match.hasMatch()) << line.data();
    QString family = match.captured(1);
    family.remove(QRegularExpression(QStringLiteral("_(bucket|sum|count)$")));
    EXPECT_TRUE(described.contains(family) || described.contains(match.captured(1))) << line.data();
  }
  const QMap<QString, double> values = MetricValues(reply.body);
  const auto value = [&](const char* name) { return values.value(QString::fromUtf8(name), -1); };
  EXPECT_EQ(value(R"(tessaly_http_requests_total{route="/convert",status="200"})"), 2);
  EXPECT_EQ(value(R"(tessaly_http_requests_total{route="/convert",status="422"})"), 1);
  EXPECT_EQ(value(R"(tessaly_http_requests_total{route="/convert",status="400"})"), 1);
  EXPECT_EQ(value(R"(tessaly_http_requests_total{route="/health",status="200"})"), 1);
  EXPECT_EQ(value(R"(tessaly_http_requests_total{route="other",status="404"})"), 1);
  // Three documents reached an office; the refused request did not.
  EXPECT_EQ(value("tessaly_conversion_seconds_count"), 3);
  EXPECT_EQ(value(R"(tessaly_conversion_seconds_bucket{le="+Inf"})"), 3);
  EXPECT_LE(value(R"(tessaly_conversion_seconds_bucket{le="0.05"})"),
            value(R"(tessaly_conversion_seconds_bucket{le="120"})"));
  EXPECT_GT(value("tessaly_conversion_seconds_sum"), 0);
  // The refused request's body was never read.
  EXPECT_EQ(value("tessaly_http_received_bytes_total"), 2 * good.size() + 10);
  EXPECT_EQ(value("tessaly_http_sent_bytes_total"), sentBodies);
  EXPECT_EQ(value("tessaly_offices_up"), kOfficesUp);
  EXPECT_EQ(value("tessaly_offices_busy"), 0);
  EXPECT_EQ(value("tessaly_documents_queued"), 0);
  // After each document its office was replaced; nothing else ended one.
  EXPECT_EQ(value(R"(tessaly_office_restarts_total{cause="restart-after"})"), 3);
  EXPECT_EQ(value(R"(tessaly_office_restarts_total{cause="crash"})"), 0);
  EXPECT_EQ(value(R"(tessaly_office_restarts_total{cause="memory"})"), 0);
  EXPECT_EQ(value(R"(tessaly_office_restarts_total{cause="timeout"})"), 0);
  EXPECT_EQ(value(R"(tessaly_clients_gone_total{when="queued"})"), 0);
  EXPECT_EQ(value(R"(tessaly_clients_gone_total{when="converting"})"), 0);
  EXPECT_EQ(service.Stop().exitCode, 0);
}

// Asks `path` until it answers `status`, for at most a minute; the last answer.
HttpReply AwaitStatus(ServiceProcess& service, const QString& path, long status) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  HttpReply reply = service.Get(path);
  while (reply.status != status && std::chrono::steady_clock::now() < deadline) {
    QThread::msleep(100);
    reply = service.Get(path);
  }
  return reply;
}

TEST_F(ServeTest, ReadyOnlyWhileAnOfficeIsUpAndTheQueueHasRoom) {
  const QByteArray endless = ReadAll(MakeEndlessSheet(QStringLiteral("endless.ods")));
  const QByteArray good =
      ReadAll(MakeSheets(QStringLiteral("good.ods"), {Sheet{QStringLiteral("Data"), {{1, 2}}}}));
  ServiceProcess service;
  QString error;
  ASSERT_TRUE(
      service.Start({QStringLiteral("--jobs"), QStringLiteral("1"), QStringLiteral("--queue"),
                     QStringLiteral("0"), QStringLiteral("--timeout"), QStringLiteral("5"),
                     QStringLiteral("--memory-limit"), QStringLiteral("0")},
                    &error, ServiceOfficeEnvironment()))
      << qPrintable(error);
  EXPECT_EQ(AwaitStatus(service, QStringLiteral("/ready"), 200).status, 200);
  // Its one office on a document and no room to queue: alive, not ready. Its client gives
  // up before the office does.
  auto stuck = std::async(std::launch::async, [&] {
    HttpCall call;
    call.method = "POST";
    call.url = QStringLiteral("http://localhost/convert?name=endless.ods");
    call.unixSocket = service.Socket();
    call.body = endless;
    call.timeoutSeconds = 2;
    return Fetch(call);
  });
  const HttpReply full = AwaitStatus(service, QStringLiteral("/ready"), 503);
  EXPECT_EQ(full.status, 503);
  EXPECT_EQ(ErrorOf(full), QStringLiteral("the queue is full"));
  EXPECT_EQ(service.Get(QStringLiteral("/health")).status, 200);
  ASSERT_EQ(stuck.wait_for(std::chrono::seconds(120)), std::future_status::ready);
  EXPECT_EQ(stuck.get().status, 0);
  EXPECT_EQ(AwaitStatus(service, QStringLiteral("/ready"), 200).status, 200);
  EXPECT_EQ(service.Post(QStringLiteral("/convert"), good).status, 200);
  const QMap<QString, double> metrics = MetricValues(service.Get(QStringLiteral("/metrics")).body);
  EXPECT_EQ(metrics.value(QStringLiteral(R"(tessaly_clients_gone_total{when="converting"})")), 1);
  EXPECT_EQ(Restarts(service, "timeout"), 1);
  EXPECT_EQ(service.Post(QStringLiteral("/convert"), good).status, 200);
  EXPECT_EQ(service.Stop().exitCode, 0);
}

TEST_F(ServeTest, RequestIdsComeBackAndNameTheirLogLines) {
  const QByteArray good =
      ReadAll(MakeSheets(QStringLiteral("good.ods"), {Sheet{QStringLiteral("Data"), {{1, 2}}}}));
  const QString logFile = Path(QStringLiteral("service.log"));
  ServiceProcess service;
  QString error;
  ASSERT_TRUE(service.Start(
      {QStringLiteral("--jobs"), QStringLiteral("1"), QStringLiteral("-v"),
       QStringLiteral("--log-format"), QStringLiteral("json"), QStringLiteral("--log"), logFile},
      &error, ServiceOfficeEnvironment()))
      << qPrintable(error);
  const QRegularExpression made(QStringLiteral("^[0-9a-f]{32}$"));
  struct Case {
    const char* what;
    QByteArray sent;
    bool kept;
  };
  const QList<Case> cases = {
      {"a usable id", "client-id-42/a.b:c", true},
      {"none", {}, false},
      {"one with a space", "two words", false},
      {"one too long", QByteArray(129, 'x'), false},
      {"one with a control character", "id\x01", false},
  };
  QByteArrayList ids;
  for (const Case& c : cases) {
    const QList<QByteArray> headers =
        c.sent.isEmpty() ? QList<QByteArray>{} : QList<QByteArray>{"X-Request-Id: " + c.sent};
    const HttpReply reply =
        service.Post(QStringLiteral("/convert?name=good.ods"), good, false, headers);
    EXPECT_EQ(reply.status, 200) << c.what;
    const QByteArray id = reply.Header("x-request-id");
    if (c.kept) {
      EXPECT_EQ(id, c.sent) << c.what;
    } else {
      EXPECT_TRUE(made.match(QString::fromLatin1(id)).hasMatch()) << c.what << ": " << id.data();
    }
    ids << id;
  }
  EXPECT_EQ(QSet<QByteArray>(ids.begin(), ids.end()).size(), ids.size()) << "ids repeat";
  // The service's own answers, refusals among them, carry one too.
  const HttpReply refused = service.Post(QStringLiteral("/convert?colour=red"), good, false,
                                         {QByteArrayLiteral("X-Request-Id: refused-1")});
  EXPECT_EQ(refused.Header("x-request-id"), "refused-1");
  EXPECT_EQ(service.Stop().exitCode, 0);

  // Standard error and the log file alike: one JSON object a line, each with its time; the
  // request's line, its conversion's and its office calls' name the request.
  for (const QString& told : {service.Output(), QString::fromUtf8(ReadAll(logFile))}) {
    QMap<QByteArray, QStringList> byId;
    for (const QString& line : told.split(u'\n', Qt::SkipEmptyParts)) {
      QJsonParseError parse{};
      const QJsonDocument entry = QJsonDocument::fromJson(line.toUtf8(), &parse);
      ASSERT_TRUE(entry.isObject()) << qPrintable(line) << ": " << qPrintable(parse.errorString());
      EXPECT_TRUE(QDateTime::fromString(entry[QStringLiteral("time")].toString(), Qt::ISODateWithMs)
                      .isValid())
          << qPrintable(line);
      byId[entry[QStringLiteral("request_id")].toString().toLatin1()]
          << entry[QStringLiteral("message")].toString();
    }
    for (const QByteArray& id : ids) {
      const QString lines = byId.value(id).join(u'\n');
      EXPECT_TRUE(lines.contains(QStringLiteral("POST /convert 200 OK"))) << qPrintable(lines);
      EXPECT_TRUE(lines.contains(QStringLiteral("converted good.ods -> good.html")))
          << qPrintable(lines);
      EXPECT_TRUE(lines.contains(QStringLiteral("good.ods: LoadFrameless"))) << qPrintable(lines);
    }
    EXPECT_TRUE(byId.value("refused-1").join(u'\n').contains(QStringLiteral("POST /convert 400")));
    EXPECT_TRUE(byId.value({}).join(u'\n').contains(QStringLiteral("listening on unix:")));
  }
}

TEST_F(ServeTest, ADocumentOverTheMemoryAllowanceIsRefusedEveryTimeAndTheNextConverts) {
  const QByteArray endless = ReadAll(MakeEndlessSheet(QStringLiteral("endless.ods")));
  const QByteArray good =
      ReadAll(MakeSheets(QStringLiteral("good.ods"), {Sheet{QStringLiteral("Data"), {{1, 2}}}}));
  ServiceProcess service;
  QString error;
  // Room for an idle office, not for the endless document.
  ASSERT_TRUE(service.Start({QStringLiteral("--jobs"), QStringLiteral("1"),
                             QStringLiteral("--memory-limit"), QStringLiteral("1200")},
                            &error, ServiceOfficeEnvironment()))
      << qPrintable(error);
  // How the office meets its limit differs from one time to the next; the answer may not.
  constexpr int kTimes = 3;
  for (int time = 1; time <= kTimes; ++time) {
    const HttpReply refused = service.Post(QStringLiteral("/convert?name=endless.ods"), endless);
    EXPECT_EQ(refused.status, 422) << time << ": " << qPrintable(refused.error + refused.body);
    EXPECT_EQ(ErrorOf(refused).toStdString(),
              "endless.ods: the office ran out of its memory allowance (1200 MB) and was stopped.")
        << time;
  }
  EXPECT_EQ(service.Post(QStringLiteral("/convert"), good).status, 200);
  EXPECT_EQ(Restarts(service, "memory"), kTimes);
  EXPECT_EQ(Restarts(service, "crash"), 0);
  EXPECT_EQ(service.Stop().exitCode, 0);
  EXPECT_EQ(LeftIn(service.TempFolder()), QString());
}

TEST_F(ServeTest, TwentyRequestsAtOnceAllAnsweredRight) {
  ServiceProcess service;
  QString error;
  ASSERT_TRUE(service.Start({QStringLiteral("--jobs"), QStringLiteral("2")}, &error,
                            ServiceOfficeEnvironment()))
      << qPrintable(error);
  std::vector<std::future<HttpReply>> replies;
  for (int i = 0; i < 20; ++i) {
    const QByteArray document = ReadAll(
        MakeSheets(QStringLiteral("sheet-%1.ods").arg(i),
                   {Sheet{QStringLiteral("Data"), {{QStringLiteral("file %1").arg(i), i * 7}}}}));
    replies.push_back(std::async(std::launch::async, [&service, document, i] {
      return service.Post(QStringLiteral("/convert?name=sheet-%1.ods").arg(i), document);
    }));
  }
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(replies[i].wait_for(std::chrono::seconds(300)), std::future_status::ready);
    const HttpReply reply = replies[i].get();
    ASSERT_EQ(reply.status, 200) << i << ": " << qPrintable(reply.error + reply.body);
    const QString page = MakeFile(QStringLiteral("answer-%1.html").arg(i), reply.body);
    EXPECT_EQ(HtmlCellTexts(page),
              (QStringList{QStringLiteral("file %1").arg(i), QString::number(i * 7)}));
  }
  const QJsonObject health = Json(service.Get(QStringLiteral("/health")));
  EXPECT_EQ(health[QStringLiteral("converted")].toInt(), 20);
  EXPECT_EQ(service.Stop().exitCode, 0);
  EXPECT_EQ(LeftIn(service.TempFolder()), QString());
}

TEST_F(ServeTest, AnOfficeKilledMidRequestFailsOnlyThatRequest) {
  const QString endless = MakeEndlessSheet(QStringLiteral("endless.ods"));
  const QByteArray good =
      ReadAll(MakeSheets(QStringLiteral("good.ods"), {Sheet{QStringLiteral("Data"), {{1, 2}}}}));
  ServiceProcess service;
  QString error;
  ASSERT_TRUE(service.Start({QStringLiteral("--jobs"), QStringLiteral("1"),
                             QStringLiteral("--memory-limit"), QStringLiteral("0")},
                            &error, ServiceOfficeEnvironment(QStringLiteral("killed"))))
      << qPrintable(error);
  // The office has set up its profile (a new profile's office restarts itself once) and
  // is the one that takes the next document.
  ASSERT_EQ(service.Post(QStringLiteral("/convert?name=first.ods"), good).status, 200);
  auto killed = std::async(std::launch::async, [&] {
    return service.Post(QStringLiteral("/convert?name=endless.ods"), ReadAll(endless));
  });
  // Once the office has the document, it is killed from outside. Beside it waits the spare.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  QList<qint64> offices;
  while (std::chrono::steady_clock::now() < deadline) {
    offices = OfficeProcessesUsing(ServiceProfileRoot(QStringLiteral("killed")));
    if (offices.size() == 2 &&
        Json(service.Get(QStringLiteral("/health")))[QStringLiteral("requests_under_way")]
                .toInt() == 1) {
      break;
    }
    QThread::msleep(100);
  }
  ASSERT_EQ(offices.size(), 2);
  QThread::sleep(2);
  // The one with the endless sheet is the one that grows.
  const auto resident = [](qint64 pid) {
    return AddressSpaceWatch::ReadResidentKib(static_cast<pid_t>(pid));
  };
  const qint64 busy = resident(offices[0]) >= resident(offices[1]) ? offices[0] : offices[1];
  ::kill(static_cast<pid_t>(busy), SIGKILL);
  ASSERT_EQ(killed.wait_for(std::chrono::seconds(120)), std::future_status::ready);
  const HttpReply reply = killed.get();
  EXPECT_EQ(reply.status, 502) << qPrintable(reply.body);
  EXPECT_TRUE(ErrorOf(reply).contains(QStringLiteral("the office ended unexpectedly")))
      << qPrintable(ErrorOf(reply));
  EXPECT_EQ(service.Post(QStringLiteral("/convert"), good).status, 200);
  EXPECT_EQ(Restarts(service, "crash"), 1);
  EXPECT_EQ(service.Stop().exitCode, 0);
  EXPECT_EQ(LeftIn(service.TempFolder()), QString());
}

// A connection kept open across requests, as HTTP/1.1 clients keep them.
class KeptConnection {
 public:
  explicit KeptConnection(const QString& socket) : m_fd(::socket(AF_UNIX, SOCK_STREAM, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(socket);
    std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
    if (::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(m_fd);
      m_fd = -1;
    }
    timeval wait{30, 0};
    ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  }
  ~KeptConnection() {
    if (m_fd >= 0) ::close(m_fd);
  }

  // Asks for `path` and returns the answer's status line, reading the whole answer.
  QByteArray Get(const QString& path) {
    const QByteArray request = "GET " + path.toUtf8() + " HTTP/1.1\r\nHost: x\r\n\r\n";
    if (m_fd < 0 || ::send(m_fd, request.constData(), static_cast<size_t>(request.size()),
                           MSG_NOSIGNAL) != request.size()) {
      return "cannot send";
    }
    QByteArray answer;
    char buffer[4096];
    for (;;) {
      const qsizetype end = answer.indexOf("\r\n\r\n");
      if (end >= 0) {
        const QRegularExpressionMatch length =
            QRegularExpression(QStringLiteral("Content-Length: (\\d+)"),
                               QRegularExpression::CaseInsensitiveOption)
                .match(QString::fromLatin1(answer.left(end)));
        if (answer.size() >= end + 4 + (length.hasMatch() ? length.captured(1).toInt() : 0))
          return answer.left(answer.indexOf('\r'));
      }
      const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
      if (n <= 0) return "no answer";
      answer.append(buffer, n);
    }
  }

 private:
  int m_fd;
};

TEST_F(ServeTest, SigtermLetsRequestsUnderWayFinish) {
  // Big enough to keep an office busy for a while.
  QList<QList<QVariant>> rows;
  for (int r = 0; r < 20000; ++r) rows.append({QStringLiteral("row %1").arg(r), r, r * 0.5});
  const QByteArray big =
      ReadAll(MakeSheets(QStringLiteral("big.ods"), {Sheet{QStringLiteral("Data"), rows}}));
  ServiceProcess service;
  QString error;
  ASSERT_TRUE(service.Start({QStringLiteral("--jobs"), QStringLiteral("1")}, &error,
                            ServiceOfficeEnvironment(QStringLiteral("sigterm"))))
      << qPrintable(error);
  std::vector<std::future<HttpReply>> replies;
  for (int i = 0; i < 3; ++i) {
    replies.push_back(std::async(std::launch::async, [&service, big] {
      return service.Post(QStringLiteral("/convert?name=big.ods"), big);
    }));
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (
      Json(service.Get(QStringLiteral("/health")))[QStringLiteral("requests_under_way")].toInt() <
          3 &&
      std::chrono::steady_clock::now() < deadline) {
    QThread::msleep(20);
  }
  KeptConnection kept(service.Socket());
  ASSERT_EQ(kept.Get(QStringLiteral("/health")), "HTTP/1.1 200 OK");
  ::kill(static_cast<pid_t>(service.Pid()), SIGTERM);
  const auto told = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!service.Output().contains(QStringLiteral("ending")) &&
         std::chrono::steady_clock::now() < told) {
    QThread::msleep(20);
  }
  // Ending: nothing new is taken, neither on a kept connection nor on a new one.
  EXPECT_EQ(kept.Get(QStringLiteral("/health")), "HTTP/1.1 503 Service Unavailable");
  EXPECT_EQ(KeptConnection(service.Socket()).Get(QStringLiteral("/health")), "cannot send");
  for (auto& reply : replies) {
    ASSERT_EQ(reply.wait_for(std::chrono::seconds(300)), std::future_status::ready);
    const HttpReply answer = reply.get();
    EXPECT_EQ(answer.status, 200) << qPrintable(answer.error + answer.body);
    EXPECT_TRUE(answer.body.contains("row 19999"));
  }
  const ProgramRun end = service.Stop(0);
  EXPECT_EQ(end.exitCode, 0) << qPrintable(end.errorOutput);
  EXPECT_FALSE(QFile::exists(service.Socket()));
  EXPECT_EQ(LeftIn(service.TempFolder()), QString());
  EXPECT_EQ(WaitForNoOfficeUsing(ServiceProfileRoot(QStringLiteral("sigterm"))), QList<qint64>());
}

// Connects to `socket` and sends `start`, then `drip` one byte a second; returns how long
// the server let it stay (at most `bound`).
double SecondsUntilCutOff(const QString& socket, const QByteArray& start, const QByteArray& drip,
                          int bound) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const QByteArray path = QFile::encodeName(socket);
  std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return -1;
  timeval wait{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  const auto begun = std::chrono::steady_clock::now();
  if (!start.isEmpty())
    (void)::send(fd, start.constData(), static_cast<size_t>(start.size()), MSG_NOSIGNAL);
  qsizetype next = 0;
  double seconds = bound;
  while (std::chrono::steady_clock::now() - begun < std::chrono::seconds(bound)) {
    char byte;
    const ssize_t n = ::recv(fd, &byte, 1, 0);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
      seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
      break;
    }
    if (next < drip.size() && ::send(fd, drip.constData() + next++, 1, MSG_NOSIGNAL) < 0) {
      seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
      break;
    }
  }
  ::close(fd);
  return seconds;
}

TEST_F(ServeTest, SlowClientsAreCutOff) {
  ServiceProcess service;
  QString error;
  ASSERT_TRUE(service.Start({QStringLiteral("--jobs"), QStringLiteral("1"),
                             QStringLiteral("--client-timeout"), QStringLiteral("2")},
                            &error, ServiceOfficeEnvironment()))
      << qPrintable(error);
  const QByteArray manyBytes(200, 'a');
  struct Case {
    const char* what;
    QByteArray start;
    QByteArray drip;
  };
  const QList<Case> cases = {
      {"silent", {}, {}},
      {"headers that never end", "POST /convert HTTP/1.1\r\nHost: x\r\n", "X-Slow: " + manyBytes},
      {"a body that trickles",
       "POST /convert HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n", manyBytes},
  };
  for (const Case& c : cases) {
    const double seconds = SecondsUntilCutOff(service.Socket(), c.start, c.drip, 30);
    EXPECT_GE(seconds, 1.5) << c.what;
    EXPECT_LT(seconds, 15) << c.what;
    // Others are answered all the while.
    EXPECT_EQ(service.Get(QStringLiteral("/health")).status, 200) << c.what;
  }
  // The server removes a cut-off request's folder once the library has let the connection
  // go, which may come just after the client saw it closed.
  const auto removed = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!LeftIn(service.TempFolder(), QStringLiteral("request-*")).isEmpty() &&
         std::chrono::steady_clock::now() < removed) {
    QThread::msleep(50);
  }
  EXPECT_EQ(LeftIn(service.TempFolder(), QStringLiteral("request-*")), QString());
  EXPECT_EQ(service.Stop().exitCode, 0);
  EXPECT_EQ(LeftIn(service.TempFolder()), QString());
}

TEST_F(ServeTest, StartedBySystemdOnFirstUseAndEndsWhenIdle) {
  if (QStandardPaths::findExecutable(QStringLiteral("systemd-socket-activate")).isEmpty())
    GTEST_SKIP() << "systemd-socket-activate is not installed";
  const QString socket = Path(QStringLiteral("activated.sock"));
  const QByteArray document = ReadAll(MakeSheets(
      QStringLiteral("a.ods"), {Sheet{QStringLiteral("Data"), {{QStringLiteral("hi")}}}}));
  QProcess activator;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(ServiceOfficeEnvironment());
  activator.setProcessEnvironment(environment);
  activator.setProgram(QStringLiteral("systemd-socket-activate"));
  activator.setArguments({QStringLiteral("-l"), socket, ProgramPath(), QStringLiteral("serve"),
                          QStringLiteral("--jobs"), QStringLiteral("1"),
                          QStringLiteral("--idle-exit"), QStringLiteral("2")});
  activator.start();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!QFile::exists(socket) && std::chrono::steady_clock::now() < deadline) QThread::msleep(50);
  HttpCall call;
  call.method = "POST";
  call.url = QStringLiteral("http://localhost/convert?name=a.ods");
  call.unixSocket = socket;
  call.body = document;
  const HttpReply reply = Fetch(call);
  EXPECT_EQ(reply.status, 200) << qPrintable(reply.error + reply.body);
  EXPECT_TRUE(reply.body.contains("hi"));
  // Unused for --idle-exit seconds, it ends on its own, in order.
  const ProgramRun end = FinishProgram(activator);
  EXPECT_EQ(end.exitCode, 0) << qPrintable(end.errorOutput);
  EXPECT_TRUE(end.errorOutput.contains(QStringLiteral("no request for 2 s")))
      << qPrintable(end.errorOutput);
}

}  // namespace
}  // namespace tessaly
