// "tessaly convert", alone and through a real "tessaly serve", with entries that are no files,
// made by the test in its own folder: the walk, named paths and lists fail each with its
// reason and never wait on one; results never replace one; and "--server SOCKET" works as
// its help spells it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <memory>
#include <ostream>

#include "tests/support/HtmlCells.h"
#include "tests/support/NonFileEntries.h"
#include "tests/support/OdsFixtures.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/QStringPrinter.h"
#include "tests/support/ServiceProcess.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/TestFiles.h"

namespace tessaly {
namespace {

// Fixture for the suite: one service process kept in static members, started before the first test
// and stopped after the last. Each test also gets a fresh temporary folder that holds its sources,
// special entries, lists, reports and results.
class ConvertNonFileEntriesTest : public ::testing::Test {
 protected:
  // One service for every test here: each starts an office.
  static void SetUpTestSuite() {
    // The object exists before Start is called, so TearDownTestSuite finds it and calls Stop even
    // when Start reported an error.
    s_service = std::make_unique<ServiceProcess>();
    QString error;
    // The service runs with "--jobs 1" and the same office environment that Convert gives the
    // program. A failed start is kept in s_failure rather than asserted here, and SetUp then fails
    // each test with that message.
    if (!s_service->Start({QStringLiteral("--jobs"), QStringLiteral("1")}, &error,
                          ServiceOfficeEnvironment()))
      s_failure = error;
  }
  static void TearDownTestSuite() {
    if (s_service) {
      // SIGTERM must end the service with exit code 0; a bad stop shows as a failure of the suite.
      EXPECT_EQ(s_service->Stop(SIGTERM, 60).exitCode, 0);
    }
    s_service.reset();
  }

  void SetUp() override {
    // An ASSERT in SetUp stops the test before its body runs, so no conversion starts without a
    // running service and a usable folder.
    ASSERT_TRUE(s_failure.isEmpty()) << qPrintable(s_failure);
    ASSERT_TRUE(m_dir.isValid());
  }

  // Joins a relative path onto the test's folder: Path("in/ok.ods") gives "<folder>/in/ok.ods".
  QString Path(const QString& relative) const { return m_dir.filePath(relative); }

  void MakeSheet(const QString& relative) {
    // The parent folder is made first, so MakeSheet("in/sub/deep.ods") also creates "in/sub". The
    // one sheet "Data" holds the single cell "ok", which the tests read back from converted pages
    // with HtmlCellTexts.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(Path(relative)).absolutePath()));
    QString error;
    ASSERT_TRUE(
        WriteOds(Path(relative), {Sheet{QStringLiteral("Data"), {{QStringLiteral("ok")}}}}, &error))
        << qPrintable(error);
  }

  void Make(NonFileEntry kind, const QString& relative) {
    QString error;
    ASSERT_TRUE(MakeNonFileEntry(kind, Path(relative), &error)) << qPrintable(error);
  }

  // "tessaly convert ARGUMENTS" in the test's folder, given two minutes: one that waits on
  // a FIFO is killed then and fails the test.
  ProgramRun Convert(const QStringList& arguments, const QProcessEnvironment& extra = {}) {
    QProcess process;
    // Starts from the test's own environment, then adds the office settings, then the caller's
    // extra entries. An extra entry with the same name as an office setting therefore wins.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(ServiceOfficeEnvironment());
    environment.insert(extra);
    process.setProcessEnvironment(environment);
    // Relative arguments such as "in" or "list" resolve against the test's folder.
    process.setWorkingDirectory(m_dir.path());
    process.start(ProgramPath(), QStringList{QStringLiteral("convert")} + arguments);
    ProgramRun run;
    // 120000 milliseconds is the two minutes; waitForFinished returns false if the program is
    // still running then.
    if (!process.waitForFinished(120000)) {
      // Killed and then waited for, so the process is reaped before QProcess goes out of scope.
      // exitCode is left unset here, and the reason goes into the error output.
      process.kill();
      process.waitForFinished();
      run.errorOutput = QStringLiteral("did not end within two minutes: ") +
                        QString::fromLocal8Bit(process.readAllStandardError());
      return run;
    }
    // A crash reports -1, which matches none of the exit codes 0, 1 and 3 that the tests expect.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.errorOutput = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
  }

  // The report's files, each as "SOURCE (below the test's folder): STATUS ERROR".
  QStringList Reported(const QString& report) const {
    QStringList lines;
    // A report that does not parse as JSON yields a null document with no "files" array, so the
    // list comes back empty and the comparison fails.
    const QJsonDocument json = QJsonDocument::fromJson(ReadAll(report));
    for (const QJsonValue file : json[QStringLiteral("files")].toArray()) {
      // The source is made relative to the folder, and the folder's path plus "/" is removed from
      // the whole line, which also shortens paths inside error texts: "<folder>/alone/0.html"
      // reads "alone/0.html". trimmed drops the space left by an empty error, giving "in/ok.ods:
      // converted".
      lines << QStringLiteral("%1: %2 %3")
                   .arg(QDir(m_dir.path())
                            .relativeFilePath(file[QStringLiteral("source")].toString()),
                        file[QStringLiteral("status")].toString(),
                        file[QStringLiteral("error")].toString())
                   .trimmed()
                   .replace(m_dir.path() + u'/', QString());
    }
    // Sorted so the order in which the program handles files does not matter; the expected lists
    // are compared in sorted order too.
    lines.sort();
    return lines;
  }

  // static inline defines the members in the class, shared by the tests of the suite.
  static inline std::unique_ptr<ServiceProcess> s_service;
  static inline QString s_failure;
  QTemporaryDir m_dir;
};

TEST_F(ConvertNonFileEntriesTest, WalkNamesAndListsTellWhatIsNoFileWithoutWaiting) {
  MakeSheet(QStringLiteral("in/ok.ods"));
  MakeSheet(QStringLiteral("in/sub/deep.ods"));
  // FIFOs sit at .ods names, so the walk's pattern picks them up. Opening one to read blocks until
  // a writer comes.
  Make(NonFileEntry::Fifo, QStringLiteral("in/fifo.ods"));
  Make(NonFileEntry::Fifo, QStringLiteral("in/notes.txt"));  // matches no pattern: not told
  Make(NonFileEntry::Socket, QStringLiteral("in/socket.ods"));
  Make(NonFileEntry::LinkToDevice, QStringLiteral("in/null.ods"));
  // A link made straight to /dev/zero, reported like the link that Make creates: as a link to a
  // character device.
  ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), Path(QStringLiteral("in/zero.ods"))));
  // The target "in/gone.ods" is never created, so the link dangles.
  ASSERT_TRUE(
      QFile::link(Path(QStringLiteral("in/gone.ods")), Path(QStringLiteral("in/dangling.ods"))));
  // A link whose target is itself, so resolving it loops.
  ASSERT_TRUE(
      QFile::link(Path(QStringLiteral("in/loop.ods")), Path(QStringLiteral("in/loop.ods"))));
  // A link to the folder "in/sub" under an .ods name; "in/sub/deep.ods" is still reached through
  // the real folder.
  ASSERT_TRUE(QFile::link(Path(QStringLiteral("in/sub")), Path(QStringLiteral("in/folder.ods"))));
  // Outside "in", so this entry reaches the program only by its name on the command line.
  Make(NonFileEntry::Fifo, QStringLiteral("named.ods"));
  Make(NonFileEntry::Socket, QStringLiteral("listed.ods"));
  ASSERT_TRUE(WriteAll(Path(QStringLiteral("list")), "listed.ods\n"));

  // Kept sorted to match Reported. "in/notes.txt" has no line, because the walk passes over it.
  const QStringList expected = {
      "in/dangling.ods: failed a link that leads nowhere",
      "in/fifo.ods: failed a FIFO, not a file",
      "in/folder.ods: failed a link to a folder, not a file",
      "in/loop.ods: failed a link that loops",
      "in/null.ods: failed a link to a character device, not a file",
      "in/ok.ods: converted",
      "in/socket.ods: failed a socket, not a file",
      "in/sub/deep.ods: converted",
      "in/zero.ods: failed a link to a character device, not a file",
      "listed.ods: failed a socket, not a file (line 1 of list)",
      "named.ods: failed a FIFO, not a file",
  };
  // The same conversion runs once by itself and once through the shared service, each into its own
  // output folder and report, and both must give this report.
  for (const QString& side : {QStringLiteral("alone"), QStringLiteral("server")}) {
    SCOPED_TRACE(side.toStdString());
    ASSERT_TRUE(QDir().mkpath(Path(side)));
    QStringList arguments = {QStringLiteral("--out"),        side,
                             QStringLiteral("--json"),       side + QStringLiteral(".json"),
                             QStringLiteral("in"),           QStringLiteral("named.ods"),
                             QStringLiteral("--files-from"), QStringLiteral("list")};
    if (side == QLatin1String("server"))
      arguments.prepend(QStringLiteral("--server=") + s_service->Socket());
    const ProgramRun run = Convert(arguments);
    // Exit code 1, as some files failed while others converted.
    EXPECT_EQ(run.exitCode, 1) << qPrintable(run.errorOutput);
    EXPECT_EQ(Reported(Path(side + QStringLiteral(".json"))), expected)
        << qPrintable(run.errorOutput);
    // The page keeps its place below the output folder: "in/sub/deep.ods" gives
    // "<side>/sub/deep.html".
    EXPECT_EQ(HtmlCellTexts(Path(side + QStringLiteral("/sub/deep.html"))), QStringList{"ok"});
  }
  // After both runs the FIFO is still a FIFO.
  EXPECT_EQ(TypeAt(Path(QStringLiteral("in/fifo.ods"))), "fifo");
}

TEST_F(ConvertNonFileEntriesTest, ResultsNeverReplaceWhatIsNoFile) {
  // Making a character device needs root, so that case depends on the effective user.
  const bool root = ::geteuid() == 0;
  // Each kind of entry, paired with the words the report uses for it.
  const QList<std::pair<NonFileEntry, QString>> specials = {
      {NonFileEntry::Fifo, QStringLiteral("a FIFO")},
      {NonFileEntry::Socket, QStringLiteral("a socket")},
      {NonFileEntry::Folder, QStringLiteral("a folder")},
      {NonFileEntry::LinkToDevice, QStringLiteral("a link to a character device")},
      {NonFileEntry::CharDevice, QStringLiteral("a character device")},
  };
  MakeSheet(QStringLiteral("in/file.ods"));
  // One source per kind, named by the kind's number: the source of kind 0 is "in/0.ods", whose
  // result goes to "<side>/0.html".
  for (const auto& [kind, told] : specials) MakeSheet(QStringLiteral("in/%1.ods").arg(int(kind)));

  for (const QString& side : {QStringLiteral("alone"), QStringLiteral("server")}) {
    SCOPED_TRACE(side.toStdString());
    ASSERT_TRUE(QDir().mkpath(Path(side)));
    // An ordinary older file in the way of a result is replaced; the check on file.html below
    // reads "ok" from it.
    ASSERT_TRUE(WriteAll(Path(side + QStringLiteral("/file.html")), "older"));
    QStringList expected = {QStringLiteral("in/file.ods: converted")};
    for (const auto& [kind, told] : specials) {
      const QString page = QStringLiteral("%1/%2.html").arg(side).arg(int(kind));
      // Only root may make a device; its source then converts as any other.
      if (kind == NonFileEntry::CharDevice && !root) {
        expected << QStringLiteral("in/%1.ods: converted").arg(int(kind));
        continue;
      }
      // The entry is made at the result's place before the run, so the program finds it there when
      // it comes to write.
      Make(kind, page);
      // For side "alone" and kind 0 this reads "in/0.ods: failed its result alone/0.html is a
      // FIFO, not a file, and is never replaced".
      expected << QStringLiteral(
                      "in/%1.ods: failed its result %2 is %3, not a file, and is never "
                      "replaced")
                      .arg(QString::number(int(kind)), page, told);
    }
    expected.sort();
    QStringList arguments = {
        QStringLiteral("--flat"), QStringLiteral("--out"),        side,
        QStringLiteral("--json"), side + QStringLiteral(".json"), QStringLiteral("in")};
    if (side == QLatin1String("server"))
      arguments.prepend(QStringLiteral("--server=") + s_service->Socket());
    const ProgramRun run = Convert(arguments);
    // Exit code 1, as each entry made at a result's place fails its source.
    EXPECT_EQ(run.exitCode, 1) << qPrintable(run.errorOutput);
    EXPECT_EQ(Reported(Path(side + QStringLiteral(".json"))), expected)
        << qPrintable(run.errorOutput);
    EXPECT_EQ(HtmlCellTexts(Path(side + QStringLiteral("/file.html"))), QStringList{"ok"});
    // Each entry keeps its kind after the run; none was replaced by a page.
    EXPECT_EQ(TypeAt(Path(side + QStringLiteral("/0.html"))), "fifo");
    EXPECT_EQ(TypeAt(Path(side + QStringLiteral("/1.html"))), "socket");
    EXPECT_EQ(TypeAt(Path(side + QStringLiteral("/2.html"))), "folder");
    EXPECT_EQ(TypeAt(Path(side + QStringLiteral("/4.html"))), "link");
    if (root) {
      EXPECT_EQ(TypeAt(Path(side + QStringLiteral("/3.html"))), "character device");
    }
  }
  // After both runs /dev/null itself is still a character device.
  EXPECT_EQ(TypeAt(QStringLiteral("/dev/null")), "character device");
}

// "--server SOCKET", as the help spells it, takes SOCKET as the server's when it is a socket;
// a socket named as a file to convert fails as one. No default socket is there to be used.
TEST_F(ConvertNonFileEntriesTest, ServerSpelledAsInTheHelp) {
  MakeSheet(QStringLiteral("ok.ods"));
  ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("runtime"))));
  // XDG_RUNTIME_DIR points at an empty folder of the test, so no default socket is found there.
  QProcessEnvironment noDefault;
  noDefault.insert(QStringLiteral("XDG_RUNTIME_DIR"), Path(QStringLiteral("runtime")));
  const QString socket = s_service->Socket();

  // "--server" and the socket as two separate arguments, then a source.
  ProgramRun run =
      Convert({QStringLiteral("--server"), socket, QStringLiteral("ok.ods")}, noDefault);
  EXPECT_EQ(run.exitCode, 0) << qPrintable(run.errorOutput);
  // Without "--out" the page is written beside its source: "ok.ods" gives "ok.html".
  EXPECT_EQ(HtmlCellTexts(Path(QStringLiteral("ok.html"))), QStringList{"ok"});

  // The socket is given both as the server and as a file to convert; as a file it fails.
  run = Convert({QStringLiteral("--server=") + socket, socket}, noDefault);
  EXPECT_EQ(run.exitCode, 1) << qPrintable(run.errorOutput);
  EXPECT_TRUE(run.errorOutput.contains(socket + QStringLiteral(": a socket, not a file")))
      << qPrintable(run.errorOutput);

  // What follows "--server" and is no socket is a file to convert, on the default socket.
  run = Convert({QStringLiteral("--server"), QStringLiteral("ok.ods")}, noDefault);
  // Exit code 3, which differs from the 1 of a file that failed to convert.
  EXPECT_EQ(run.exitCode, 3) << qPrintable(run.errorOutput);
}

}  // namespace
}  // namespace tessaly
