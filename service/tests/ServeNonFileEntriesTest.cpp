// The service's fast path with sources and outputs that are no files, made by the test in
// its own folder, against the real server and office: each is refused with 422 at once, none
// is replaced, and the one office goes on converting.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUrl>
#include <ostream>

#include "tests/support/HttpClient.h"
#include "tests/support/NonFileEntries.h"
#include "tests/support/OdsFixtures.h"
#include "tests/support/QStringPrinter.h"
#include "tests/support/ServiceProcess.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/TestFiles.h"

namespace tessaly {
namespace {

QString Encoded(const QString& path) { return QString::fromUtf8(QUrl::toPercentEncoding(path)); }

class ServeNonFileEntriesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    QString error;
    ASSERT_TRUE(m_service.Start({QStringLiteral("--jobs"), QStringLiteral("1"),
                                 QStringLiteral("--timeout"), QStringLiteral("20")},
                                &error, ServiceOfficeEnvironment()))
        << qPrintable(error);
    ASSERT_TRUE(WriteOds(Path("good.ods"),
                         {Sheet{QStringLiteral("Data"), {{QStringLiteral("ok")}}}}, &error))
        << qPrintable(error);
  }

  QString Path(const QString& name) const { return m_dir.filePath(name); }

  // The fast path's request, waited for a minute at most: a FIFO opened by mistake would
  // hold it for ever.
  HttpReply ConvertByPath(const QString& source, const QString& output) {
    HttpCall call;
    call.method = "POST";
    call.url = QStringLiteral("http://localhost/convert?source=%1&output=%2")
                   .arg(Encoded(source), Encoded(output));
    call.unixSocket = m_service.Socket();
    call.timeoutSeconds = 60;
    return Fetch(call);
  }

  QTemporaryDir m_dir;
  ServiceProcess m_service;
};

TEST_F(ServeNonFileEntriesTest, SourcesAndOutputsThatAreNoFilesAreRefusedAndKept) {
  QString error;
  const struct {
    NonFileEntry kind;
    const char* told;
  } sources[] = {
      {NonFileEntry::Fifo, "a FIFO, not a file"},
      {NonFileEntry::Socket, "a socket, not a file"},
      {NonFileEntry::Folder, "a folder, not a file"},
      {NonFileEntry::LinkToDevice, "a link to a character device, not a file"},
  };
  for (const auto& c : sources) {
    SCOPED_TRACE("source: " + NameOf(c.kind).toStdString());
    const QString source = Path(QStringLiteral("in-%1.ods").arg(static_cast<int>(c.kind)));
    ASSERT_TRUE(MakeNonFileEntry(c.kind, source, &error)) << qPrintable(error);
    const QString type = TypeAt(source);
    QElapsedTimer timer;
    timer.start();
    const HttpReply reply = ConvertByPath(source, Path(QStringLiteral("from-special.html")));
    EXPECT_EQ(reply.status, 422) << qPrintable(reply.error + reply.body);
    EXPECT_EQ(ErrorOf(reply), source + QStringLiteral(": ") + QString::fromUtf8(c.told));
    EXPECT_LT(timer.elapsed(), 5000) << "it waited";
    EXPECT_EQ(TypeAt(source), type);
  }
  EXPECT_FALSE(QFile::exists(Path(QStringLiteral("from-special.html"))));

  const struct {
    NonFileEntry kind;
    const char* told;
  } outputs[] = {
      {NonFileEntry::Fifo, "a FIFO"},
      {NonFileEntry::Socket, "a socket"},
      {NonFileEntry::Folder, "a folder"},
      {NonFileEntry::LinkToDevice, "a link to a character device"},
      {NonFileEntry::CharDevice, "a character device"},
  };
  for (const auto& c : outputs) {
    SCOPED_TRACE("output: " + NameOf(c.kind).toStdString());
    if (c.kind == NonFileEntry::CharDevice && ::geteuid() != 0) continue;  // root only
    const QString output = Path(QStringLiteral("out-%1.html").arg(static_cast<int>(c.kind)));
    ASSERT_TRUE(MakeNonFileEntry(c.kind, output, &error)) << qPrintable(error);
    const QString type = TypeAt(output);
    const HttpReply reply = ConvertByPath(Path("good.ods"), output);
    EXPECT_EQ(reply.status, 422) << qPrintable(reply.error + reply.body);
    EXPECT_EQ(ErrorOf(reply),
              QStringLiteral("%1: its result %2 is %3, not a file, and is never replaced")
                  .arg(Path("good.ods"), output, QString::fromLatin1(c.told)));
    EXPECT_EQ(TypeAt(output), type);
  }
  EXPECT_EQ(TypeAt("/dev/null"), "character device");

  // The one office was never taken: a file is converted, over an older page.
  ASSERT_TRUE(WriteAll(Path("good.html"), "older"));
  const HttpReply converted = ConvertByPath(Path("good.ods"), Path("good.html"));
  EXPECT_EQ(converted.status, 200) << qPrintable(converted.error + converted.body);
  EXPECT_TRUE(ReadAll(Path("good.html")).contains("ok"));
  EXPECT_EQ(m_service.Stop(SIGTERM, 60).exitCode, 0);
}

}  // namespace
}  // namespace tessaly
