/*
 * Checks the test-support helpers. The ODS writer is tested by converting its output with the
 * office to HTML and reading that back through `HtmlCellTexts`, by inspecting its raw zip layout,
 * and by a table of inputs it must refuse. `HtmlCellTexts` is fed small handwritten pages.
 * `XvfbServer` is started, stopped and replaced after its process is killed. The private test home
 * and `ScriptedMessages` are checked for their scripted answers, their fallbacks and the failures
 * they raise. `WriteBytes` and `ConvertWithOffice` only prepare files for these tests.
 */
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QDate>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointF>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <cmath>
#include <ostream>

#include "office/OfficeProcess.h"
#include "tests/support/HtmlCells.h"
#include "tests/support/OdsFixtures.h"
#include "tests/support/QStringPrinter.h"
#include "tests/support/ScriptedMessages.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/TestFiles.h"
#include "tests/support/XvfbServer.h"

QT_BEGIN_NAMESPACE
QT_END_NAMESPACE

namespace tessaly {
namespace {

// Returns the written file's path, or an empty string when the file cannot be opened or is written
// short.
QString WriteBytes(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
  const QString path = dir.filePath(name);
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) return {};
  return path;
}

// Converts with the office's own command line, in a private profile, and returns the
// HTML file it wrote (empty and a failure when it did not).
QString ConvertWithOffice(const QString& source, const QString& profileDir) {
  // The profile goes in as a fully encoded file URL because test folders contain '%' and '#', as
  // in "profile %#".
  QProcess office;
  // Its own process group, so a hung conversion can be stopped with all its children.
  office.setChildProcessModifier([] { setsid(); });
  // Merged channels let the `readAll` below report the office's error output along with its normal
  // output.
  office.setProcessChannelMode(QProcess::MergedChannels);
  const QString outDir = QFileInfo(source).absolutePath();
  // `--outdir` is the source's own folder, so the HTML is written next to the `.ods`.
  office.start(
      QStringLiteral("soffice"),
      {QStringLiteral("-env:UserInstallation=") +
           QUrl::fromLocalFile(profileDir).toString(QUrl::FullyEncoded),
       QStringLiteral("--headless"), QStringLiteral("--norestore"), QStringLiteral("--convert-to"),
       QStringLiteral("html:HTML (StarCalc)"), QStringLiteral("--outdir"), outDir, source});
  if (!office.waitForStarted()) {
    ADD_FAILURE() << "soffice did not start: " << office.errorString().toStdString();
    return {};
  }
  if (!office.waitForFinished(120'000)) {
    // A negative pid signals the whole process group that `setsid` created, so helper processes
    // die too; `processId` is still valid because the process has not been reaped yet.
    kill(-static_cast<pid_t>(office.processId()), SIGKILL);
    office.waitForFinished();
    ADD_FAILURE() << "soffice did not finish within 120 s";
    return {};
  }
  // `completeBaseName` cuts only the last suffix, so "Tabelle #2 %41 日本.ods" becomes "Tabelle #2
  // %41 日本.html".
  const QString html = QDir(outDir).filePath(QFileInfo(source).completeBaseName() + ".html");
  if (!QFileInfo::exists(html))
    ADD_FAILURE() << "soffice wrote no HTML: " << office.readAll().toStdString();
  return html;
}

// The names hold spaces, '#', a literal "%41" that would turn into "A" if read as a URL escape,
// and non-ASCII text, so every layer must pass paths through unchanged.
TEST(OdsWriterTest, OfficeReadsEveryCellAndHtmlCellsFindsIt) {
  QTemporaryDir temp;
  ASSERT_TRUE(temp.isValid());
  const QString dir = temp.filePath(QStringLiteral("Mappe #1 %41 Grüße"));
  ASSERT_TRUE(QDir().mkpath(dir));
  const QString source = dir + QStringLiteral("/Tabelle #2 %41 日本.ods");

  const QList<Sheet> sheets = {
      {QStringLiteral("Erste Seite"),
       {{"#", "%", "&", "<", ">", "\"q\" 'a'"},
        {QStringLiteral("Grüße"), QStringLiteral("日本語"), 3.5, 1234, -2, 0.1},
        {QDate(2024, 3, 5), true, QVariant(), QStringLiteral("line1\nline2"),
         Formula{QStringLiteral("of:=SUM([.C2:.D2])"), 1237.5}, QStringLiteral("nb\u00a0sp")},
        {"&amp; literal", "a<b>c</b>", "=1+2"}}},
      {QStringLiteral("Zweite & <x>"), {{"x", 7}}},
  };
  QString error;
  ASSERT_TRUE(WriteOds(source, sheets, &error)) << error.toStdString();

  const QString html = ConvertWithOffice(source, temp.filePath(QStringLiteral("profile %#")));
  ASSERT_FALSE(html.isEmpty());
  // Cells are listed sheet by sheet and row by row. The date reads 2024-03-05, true reads TRUE,
  // the null cell is empty, and the formula shows its cached 1237.5, which is C2 + D2 = 3.5 +
  // 1234.
  const QStringList expected = {"#", "%", "&", "<", ">", "\"q\" 'a'", QStringLiteral("Grüße"),
                                QStringLiteral("日本語"), "3.5", "1234", "-2", "0.1", "2024-03-05",
                                "TRUE", "", "line1\nline2", "1237.5", QStringLiteral("nb\u00a0sp"),
                                // A short row is padded to the sheet's width.
                                "&amp; literal", "a<b>c</b>", "=1+2", "", "", "", "x", "7"};
  EXPECT_EQ(HtmlCellTexts(html, &error), expected) << error.toStdString();
}

// In a local zip header, the compression method is at offset 8, the extra-field length at 28 and
// the name at 30. With STORED and no extra field, the mime text follows "mimetype" directly.
TEST(OdsWriterTest, MimetypeComesFirstStoredAndWithoutExtraField) {
  QTemporaryDir temp;
  const QString path = temp.filePath(QStringLiteral("a.ods"));
  ASSERT_TRUE(WriteOds(path, {{QStringLiteral("S"), {{1}}}}));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  const QByteArray mime = "application/vnd.oasis.opendocument.spreadsheet";
  // The office and other readers sniff the type at these fixed offsets.
  EXPECT_EQ(bytes.left(4), QByteArray("PK\3\4"));
  EXPECT_EQ(bytes.mid(8, 2), QByteArray(2, '\0')) << "compression must be STORED";
  EXPECT_EQ(bytes.mid(28, 2), QByteArray(2, '\0')) << "no extra field";
  EXPECT_EQ(bytes.mid(30, 8 + mime.size()), "mimetype" + mime);
  // The end record counts the five entries and points at the central directory.
  const QByteArray end = bytes.right(22);
  ASSERT_EQ(end.left(4), QByteArray("PK\5\6"));
  EXPECT_EQ(static_cast<quint8>(end[10]), 5);
  // Little-endian assembly: bytes 0x10 0x02 0x00 0x00 give 0x0210 = 528.
  const quint32 directory = static_cast<quint8>(end[16]) | static_cast<quint8>(end[17]) << 8 |
                            static_cast<quint8>(end[18]) << 16 | static_cast<quint8>(end[19]) << 24;
  EXPECT_EQ(bytes.mid(directory, 4), QByteArray("PK\1\2"));
}

// `folder` is relative to the temporary directory; "missing" does not exist, so writing into it
// must fail.
struct BadFixture {
  const char* name;
  QList<Sheet> sheets;
  const char* folder;
};
// Lets gtest print a failing parameter by its name.
void PrintTo(const BadFixture& fixture, std::ostream* out) { *out << fixture.name; }

class OdsWriterRejects : public testing::TestWithParam<BadFixture> {};

TEST_P(OdsWriterRejects, WithAReasonAndNoFile) {
  QTemporaryDir temp;
  const QString path = temp.filePath(GetParam().folder) + QStringLiteral("/bad.ods");
  QString error;
  EXPECT_FALSE(WriteOds(path, GetParam().sheets, &error));
  EXPECT_FALSE(error.isEmpty());
  // A rejected write must leave no partial file behind.
  EXPECT_FALSE(QFileInfo::exists(path));
}

// Each `name` becomes the test-name suffix, so names must be unique and valid identifiers.
INSTANTIATE_TEST_SUITE_P(
    Cases, OdsWriterRejects,
    testing::Values(
        BadFixture{"NoSheets", {}, "."},
        BadFixture{"UnknownType", {{QStringLiteral("S"), {{QPointF(1, 2)}}}}, "."},
        BadFixture{"ControlCharacter", {{QStringLiteral("S"), {{QStringLiteral("a\x01")}}}}, "."},
        BadFixture{"NotANumber", {{QStringLiteral("S"), {{std::nan("")}}}}, "."},
        BadFixture{"NamelessSheet", {{QString(), {{1}}}}, "."},
        BadFixture{"MissingFolder", {{QStringLiteral("S"), {{1}}}}, "missing"}),
    [](const testing::TestParamInfo<BadFixture>& info) { return info.param.name; });

struct HtmlCase {
  const char* name;
  QByteArray html;
  QStringList expected;
};
void PrintTo(const HtmlCase& htmlCase, std::ostream* out) { *out << htmlCase.name; }

class HtmlCellsReads : public testing::TestWithParam<HtmlCase> {};

TEST_P(HtmlCellsReads, VisibleCellTexts) {
  QTemporaryDir temp;
  // If writing fails, the empty path makes `HtmlCellTexts` fail, and the error check below reports
  // it.
  const QString path = WriteBytes(temp, QStringLiteral("t.html"), GetParam().html);
  QString error;
  EXPECT_EQ(HtmlCellTexts(path, &error), GetParam().expected);
  EXPECT_TRUE(error.isEmpty()) << error.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HtmlCellsReads,
    testing::Values(
        HtmlCase{"Entities",
                 "<table><tr><td>&uuml;&#252;&#xFC;&#XfC;</td><td>&euro;&amp;&lt;&gt;&quot;"
                 "&apos;</td><td>a&nbsp;b&shy;c</td><td>&bogus; & &amp</td></tr></table>",
                 {QStringLiteral("üüüü"), QStringLiteral("€&<>\"'"),
                  QStringLiteral("a\u00a0b\u00adc"), "&bogus; & &amp"}},
        HtmlCase{"TagsCommentsAndHiddenNotes",
                 "<h1>Sheet 1</h1><table><tr><TH>Head</TH><td align=\"left\" sdnum=\"1;0;>\">"
                 "<font face=\"X\"><b>bold</b></font> <a href=\"#t\">link</a></td>"
                 "<td>x<!-- <td>no</td> -->y</td><td>note<a class=\"comment-indicator\"></a>"
                 "<comment><p>hidden</p></comment></td></tr></table><p>outside</p>",
                 {"Head", "bold link", "xy", "note"}},
        HtmlCase{"WhitespaceAndLineBreaks",
                 "<table><tr>\n\t<td>\n  two   words \n</td>\n<td><br></td>"
                 "<td> line1 <br> line2 <BR/></td></tr></table>",
                 {"two words", "", "line1\nline2"}},
        HtmlCase{"CellsWithoutEndTags", "<table><tr><td>a<td>b<tr><td>c</table>", {"a", "b", "c"}},
        HtmlCase{"DeclaredCharset",
                 "<html><head><meta http-equiv=\"content-type\" content=\"text/html; "
                 "charset=windows-1252\"/></head><table><tr><td>Gr\xFC\xDF"
                 "e \x80</td></tr></table>",
                 {QStringLiteral("Grüße €")}}),
    [](const testing::TestParamInfo<HtmlCase>& info) { return info.param.name; });

TEST(HtmlCellsTest, FailsOnMissingFileAndUnknownCharset) {
  QTemporaryDir temp;
  QString error;
  EXPECT_TRUE(HtmlCellTexts(temp.filePath(QStringLiteral("none.html")), &error).isEmpty());
  EXPECT_FALSE(error.isEmpty());

  error.clear();
  const QString path = WriteBytes(temp, QStringLiteral("t.html"),
                                  "<meta charset=\"x-nonsense-42\"><table><td>a</td></table>");
  EXPECT_TRUE(HtmlCellTexts(path, &error).isEmpty());
  // The error must name the charset it could not handle.
  EXPECT_TRUE(error.contains(QStringLiteral("x-nonsense-42"))) << error.toStdString();
}

// Two servers in one process must not collide. Stopping one must reap it and remove its socket,
// while the other keeps running.
TEST(XvfbServerTest, StartsOnAFreeDisplayAndStopsCompletely) {
  QString socket;
  {
    XvfbServer first;
    XvfbServer second;
    QString error;
    ASSERT_TRUE(first.Start(&error)) << error.toStdString();
    ASSERT_TRUE(second.Start(&error)) << error.toStdString();
    EXPECT_NE(first.DisplayNumber(), second.DisplayNumber());
    EXPECT_EQ(first.Display(), QStringLiteral(":%1").arg(first.DisplayNumber()));
    EXPECT_TRUE(QFileInfo::exists(first.SocketPath()));

    const QString secondSocket = second.SocketPath();
    second.Stop();
    EXPECT_FALSE(second.IsRunning());
    EXPECT_TRUE(second.Display().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(secondSocket));
    socket = first.SocketPath();
  }
  // The destructor stops the server, which removes its socket on the way out.
  EXPECT_FALSE(QFileInfo::exists(socket));
}

TEST(XvfbServerTest, EnsureDisplayStartsAServerOfItsOwnWhateverDisplaySaysAndReplacesAnEndedOne) {
  // An inherited DISPLAY may be the user's desktop, where tests would open windows and
  // send keys.
  const QByteArray saved = qgetenv("DISPLAY");
  // A bogus inherited value shows that `EnsureDisplay` ignores DISPLAY and does not reuse it.
  qputenv("DISPLAY", ":77");
  QString error;
  const QString display = XvfbServer::EnsureDisplay(&error);
  ASSERT_FALSE(display.isEmpty()) << error.toStdString();
  EXPECT_NE(display, QStringLiteral(":77"));
  EXPECT_EQ(qgetenv("DISPLAY"), display.toLocal8Bit());
  EXPECT_TRUE(QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X") + display.mid(1)));
  // A second call must return the same display and write it back over the changed DISPLAY.
  qputenv("DISPLAY", ":78");
  EXPECT_EQ(XvfbServer::EnsureDisplay(), display) << "one server for the whole process";
  EXPECT_EQ(qgetenv("DISPLAY"), display.toLocal8Bit());

  // A server that has ended since is replaced by one that serves clients.
  qint64 server = 0;
  // Finds the server's pid by scanning /proc for a command line whose program ends in "Xvfb" and
  // whose first argument is the display.
  for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(entry));
    if (!cmdline.open(QIODevice::ReadOnly)) continue;
    const QList<QByteArray> arguments = cmdline.readAll().split('\0');
    if (arguments.size() > 1 && arguments[0].endsWith("Xvfb") &&
        arguments[1] == display.toLocal8Bit()) {
      server = entry.toLongLong();
    }
  }
  ASSERT_GT(server, 0);
  ::kill(static_cast<pid_t>(server), SIGKILL);
  // Ended once it is a zombie, which the next call reaps.
  QDeadlineTimer ended(10000);
  while (!ReadAll(QStringLiteral("/proc/%1/status").arg(server)).contains("State:\tZ") &&
         !ended.hasExpired()) {
    QThread::msleep(20);
  }
  const QString replaced = XvfbServer::EnsureDisplay(&error);
  ASSERT_FALSE(replaced.isEmpty()) << error.toStdString();
  // A clean `xdpyinfo` exit proves the replacement actually serves clients, not just that a
  // display name came back.
  QProcess probe;
  probe.start(QStringLiteral("xdpyinfo"), {QStringLiteral("-display"), replaced});
  ASSERT_TRUE(probe.waitForFinished(10000));
  EXPECT_EQ(probe.exitCode(), 0) << probe.readAllStandardError().constData();

  // Restores or removes DISPLAY so later tests see the environment as it was before.
  if (saved.isEmpty())
    qunsetenv("DISPLAY");
  else
    qputenv("DISPLAY", saved);
}

// The home, the standard writable locations and the default profile root must all lie under the
// build tree's test home, never in the user's real home.
TEST(TestEnvironmentTest, TestsLiveInAPrivateHomeWithoutTheUsersDisplay) {
  const QString home = TestHome();
  EXPECT_TRUE(home.startsWith(qEnvironmentVariable("TESSALY_BUILD_DIR") + u'/'))
      << qPrintable(home);
  EXPECT_EQ(QDir::homePath(), home);
  for (const auto location :
       {QStandardPaths::GenericCacheLocation, QStandardPaths::GenericConfigLocation,
        QStandardPaths::GenericDataLocation, QStandardPaths::DesktopLocation}) {
    const QString path = QStandardPaths::writableLocation(location);
    EXPECT_TRUE(path.startsWith(home + u'/')) << qPrintable(path);
  }
  EXPECT_TRUE(DefaultProfileRoot().startsWith(home + u'/')) << qPrintable(DefaultProfileRoot());
}

// Scripted answers are used in order. Without one, a Yes/No message gets No and an Ok message gets
// Ok. A cancelled prompt returns a null string, and an unscripted prompt returns its initial text.
// Messages and prompts are recorded separately, including the cancelled answer.
TEST(ScriptedMessagesTest, AnswersFromTheScriptThenCautiously) {
  ScriptedMessages messages;
  messages.AnswerNext(MessageAnswer::Yes);
  messages.AnswerNextPrompt(QStringLiteral("typed"));
  messages.CancelNextPrompt();

  EXPECT_EQ(messages.Show("T1", "Go on?", MessageButtons::YesNo, MessageIcon::Warning),
            MessageAnswer::Yes);
  EXPECT_EQ(messages.Show("T2", "Again?", MessageButtons::YesNo, MessageIcon::None),
            MessageAnswer::No);
  EXPECT_EQ(messages.Show("T3", "Done.", MessageButtons::Ok, MessageIcon::None), MessageAnswer::Ok);
  EXPECT_EQ(messages.Prompt("P", "Name?", "init"), QStringLiteral("typed"));
  EXPECT_EQ(messages.Prompt("P", "Name?", "init"), QString());
  EXPECT_EQ(messages.Prompt("P", "Name?", "init"), QStringLiteral("init"));

  EXPECT_EQ(messages.ShownTexts(), QStringList({"Go on?", "Again?", "Done."}));
  ASSERT_EQ(messages.Shown().size(), 3);
  EXPECT_EQ(messages.Shown()[0].title, QStringLiteral("T1"));
  EXPECT_EQ(messages.Shown()[0].icon, MessageIcon::Warning);
  EXPECT_EQ(messages.Shown()[2].buttons, MessageButtons::Ok);
  ASSERT_EQ(messages.Prompts().size(), 3);
  EXPECT_EQ(messages.Prompts()[1].initial, QStringLiteral("init"));
  EXPECT_EQ(messages.Prompts()[1].answer, QString());
}

TEST(ScriptedMessagesTest, MisfitOrUnusedAnswersFailTheTest) {
  // A scripted Yes cannot answer an Ok-only message, and that mismatch must be reported as a
  // nonfatal failure.
  EXPECT_NONFATAL_FAILURE(
      {
        ScriptedMessages messages;
        messages.AnswerNext(MessageAnswer::Yes);
        EXPECT_EQ(messages.Show("T", "Done.", MessageButtons::Ok, MessageIcon::None),
                  MessageAnswer::Ok);
      },
      "does not fit");
  // A prompt answer still unused when the object is destroyed at the end of the block must fail
  // the test.
  EXPECT_NONFATAL_FAILURE(
      {
        ScriptedMessages messages;
        messages.AnswerNextPrompt(QStringLiteral("never asked"));
      },
      "never asked for");
}

}  // namespace
}  // namespace tessaly
