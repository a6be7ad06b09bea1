// The real program's "convert" command against broken sources, a kill in the middle of
// a run and a second run at the same time: each file is told apart, no office of ours
// outlives the program, and its profiles are reused without a lock problem.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <csignal>

#include "office/UnoOffice.h"
#include "tests/support/OdsFixtures.h"
#include "tests/support/OfficeFixtures.h"
#include "tests/support/OfficeProcesses.h"
#include "tests/support/TestFiles.h"

namespace tessaly {
namespace {

class ConvertCommandRobustnessTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(m_dir.isValid() && m_profiles.isValid()); }

  void TearDown() override {
    EXPECT_EQ(WaitForNoOfficeUsing(m_profiles.path()), QList<qint64>())
        << "an office of ours was left running";
  }

  QString Path(const QString& relative) const { return m_dir.filePath(relative); }

  QString MakeSheet(const QString& relative) {
    EXPECT_TRUE(QDir().mkpath(QFileInfo(Path(relative)).absolutePath()));
    EXPECT_TRUE(WriteOds(Path(relative), {Sheet{QStringLiteral("Data"),
                                                {{QStringLiteral("cell of %1").arg(relative)}}}}));
    return Path(relative);
  }

  // `tessaly convert` with our profile folder, started and not waited for.
  std::unique_ptr<QProcess> Start(const QStringList& arguments, const QString& office = {}) {
    auto process = std::make_unique<QProcess>();
    process->setProgram(
        qEnvironmentVariable("TESSALY_BUILD_DIR", QCoreApplication::applicationDirPath()) +
        QStringLiteral("/tessaly"));
    process->setArguments(QStringList{QStringLiteral("convert"), QStringLiteral("--quiet")} +
                          arguments);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TESSALY_OFFICE_PROFILES"), m_profiles.path());
    if (!office.isEmpty()) environment.insert(QStringLiteral("TESSALY_OFFICE"), office);
    process->setProcessEnvironment(environment);
    process->setProcessChannelMode(QProcess::ForwardedOutputChannel);
    process->start();
    EXPECT_TRUE(process->waitForStarted());
    return process;
  }

  // Runs to the end; returns the exit code, -1 when it did not end normally in time.
  int Finish(QProcess& process) {
    if (process.state() != QProcess::NotRunning) process.waitForFinished(300000);
    if (process.state() != QProcess::NotRunning || process.exitStatus() != QProcess::NormalExit) {
      ADD_FAILURE() << "did not finish: "
                    << qPrintable(QString::fromLocal8Bit(process.readAllStandardError()));
      process.kill();
      process.waitForFinished();
      return -1;
    }
    m_errorOutput = QString::fromLocal8Bit(process.readAllStandardError());
    return process.exitCode();
  }

  // Until two offices run and the first two results of the files in "in" are written.
  void WaitUntilTwoOfficesHaveWorked() {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 120000 &&
           (OfficeProcessesUsing(m_profiles.path()).size() < 2 ||
            QDir(Path("in")).entryList({QStringLiteral("*.html")}).size() < 2)) {
      QThread::msleep(50);
    }
  }

  QStringList ProfileFolders() const {
    return QDir(m_profiles.path()).entryList({QStringLiteral("profile-*")}, QDir::Dirs);
  }

  QTemporaryDir m_dir;
  QTemporaryDir m_profiles;
  QString m_errorOutput;
};

TEST_F(ConvertCommandRobustnessTest, BrokenSourcesFailEachWithItsReasonAndTheOthersConvert) {
  // Another office of this user, with the password fixture's help, and one file open in it.
  QTemporaryDir elsewhereProfiles;
  OfficeLaunch launch;
  launch.headless = true;
  launch.profileRoot = elsewhereProfiles.path();
  UnoOffice elsewhere(launch);
  QString error;
  ASSERT_TRUE(
      SaveWithPassword(elsewhere, MakeSheet("plain.ods"), Path("protected.ods"), "secret", &error))
      << qPrintable(error);
  QFile::remove(Path("plain.ods"));
  const QString open = MakeSheet("open.ods");
  const OfficeRef document = elsewhere.LoadComponentFromUrl(
      elsewhere.CreateInstance(elsewhere.CreateServiceManager(),
                               QStringLiteral("com.sun.star.frame.Desktop")),
      QUrl::fromLocalFile(open).toString(QUrl::FullyEncoded), QStringLiteral("_blank"), 0, {});
  ASSERT_TRUE(QFile::exists(Path(".~lock.open.ods#")));

  ASSERT_TRUE(WriteAll(Path("empty.ods"), {}));
  ASSERT_TRUE(WriteAll(Path("text.ods"), "This is a letter, not a spreadsheet.\n"));
  const QByteArray whole = ReadAll(MakeSheet("whole.ods"));
  ASSERT_TRUE(WriteAll(Path("truncated.ods"), whole.left(whole.size() / 2)));
  QFile::remove(Path("whole.ods"));
  // A folder stands where the result must be written.
  MakeSheet("blocked.ods");
  ASSERT_TRUE(QDir().mkpath(Path("blocked.html")));
  ASSERT_TRUE(WriteAll(Path("blocked.html/keep.txt"), "mine\n"));
  MakeSheet("good one.ods");
  MakeSheet("good two.ods");
  // Older results stay where a conversion fails.
  for (const QString name : {"empty", "text", "truncated", "protected"}) {
    ASSERT_TRUE(WriteAll(Path(name + QStringLiteral(".html")), "older result\n"));
  }

  const QString report = m_profiles.filePath(QStringLiteral("report.json"));
  auto run = Start({QStringLiteral("--jobs"), QStringLiteral("2"), QStringLiteral("--timeout"),
                    QStringLiteral("60"), QStringLiteral("--json"), report, m_dir.path(),
                    Path("vanished.ods")});
  EXPECT_EQ(Finish(*run), 1) << qPrintable(m_errorOutput);

  struct Expected {
    const char* file;
    const char* status;
    const char* reason;  // in the error
  };
  const QList<Expected> expected = {
      {"blocked.ods", "failed", "blocked.html is a folder, not a file, and is never replaced"},
      {"empty.ods", "failed", "the file is empty"},
      {"good one.ods", "converted", ""},
      {"good two.ods", "converted", ""},
      {"open.ods", "converted", ""},  // read-only: another office's lock does not matter
      {"protected.ods", "failed",
       "protected.ods is protected by a password; give it with --password-file or "
       "TESSALY_PASSWORD."},
      {"text.ods", "failed", "could not open"},
      {"truncated.ods", "failed", "could not open"},
      {"vanished.ods", "failed", "no such file"},
  };
  const QJsonArray files =
      QJsonDocument::fromJson(ReadAll(report)).object().value("files").toArray();
  ASSERT_EQ(files.size(), expected.size()) << qPrintable(m_errorOutput);
  QMap<QString, QJsonObject> byName;
  for (const QJsonValue& file : files)
    byName.insert(QFileInfo(file["source"].toString()).fileName(), file.toObject());
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.file);
    const QJsonObject file = byName.value(QLatin1String(e.file));
    EXPECT_EQ(file["status"].toString(), QLatin1String(e.status))
        << qPrintable(file["error"].toString());
    EXPECT_TRUE(file["error"].toString().contains(QLatin1String(e.reason)))
        << qPrintable(file["error"].toString());
    // Nothing waited for an answer that nobody would give.
    EXPECT_FALSE(file["error"].toString().contains("did not answer"));
  }
  for (const QString name : {"empty", "text", "truncated", "protected"}) {
    EXPECT_EQ(ReadAll(Path(name + QStringLiteral(".html"))), "older result\n") << qPrintable(name);
  }
  EXPECT_TRUE(ReadAll(Path("good one.html")).contains("cell of good one.ods"));
  EXPECT_TRUE(ReadAll(Path("open.html")).contains("cell of open.ods"));
  EXPECT_EQ(ReadAll(Path("blocked.html/keep.txt")), "mine\n");
  EXPECT_EQ(
      QDir(m_dir.path()).entryList({QStringLiteral(".tessaly-*")}, QDir::AllEntries | QDir::Hidden),
      QStringList());
  elsewhere.Close(document, true);
}

TEST_F(ConvertCommandRobustnessTest, FailuresSayWhatIsWrongInWordsAndVerboseKeepsTheOfficesOwn) {
  OdsExtras cut;
  cut.contentCutAt = 400;
  ASSERT_TRUE(WriteOds(Path("malformed.ods"), {Sheet{QStringLiteral("Data"), {{1}}}}, cut));
  // Entities that expand to a thousand times their size, the start of a billion laughs.
  OdsExtras entities;
  entities.contentDoctype =
      "<!DOCTYPE office:document-content [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b "
      "\"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]>";
  entities.contentEntity = "c";
  ASSERT_TRUE(WriteOds(Path("entities.ods"), {Sheet{QStringLiteral("Data"), {{1}}}}, entities));
  ASSERT_TRUE(WriteAll(Path("report.ods"), "%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\n"));
  // Its page's name is one byte over what the office can store.
  const QString longName = QString(243, u'n');
  MakeSheet(longName + QStringLiteral(".ods"));
  MakeSheet("fine.ods");

  struct Expected {
    QString file;    // the file the message names, as it was named
    QString reason;  // in words, after it
  };
  const QList<Expected> expected = {
      {"malformed.ods", ": the document's XML is not well formed (content.xml, line "},
      {"entities.ods", ": the document's XML declares entities of its own (content.xml)"},
      {"report.ods", ": it is a PDF, not a spreadsheet."},
      {longName + QStringLiteral(".html"),
       ": the result name is too long for the file system (248 bytes; the office can "
       "store names of up to 247)."},
  };
  for (const bool verbose : {false, true}) {
    SCOPED_TRACE(verbose);
    QStringList arguments = {QStringLiteral("--jobs"), QStringLiteral("1"),
                             QStringLiteral("--timeout"), QStringLiteral("60"), m_dir.path()};
    if (verbose) arguments.prepend(QStringLiteral("--verbose"));
    auto run = Start(arguments);
    EXPECT_EQ(Finish(*run), 1) << qPrintable(m_errorOutput);
    EXPECT_FALSE(m_errorOutput.contains(QStringLiteral("file://"))) << qPrintable(m_errorOutput);
    EXPECT_TRUE(m_errorOutput.contains(QStringLiteral("1 converted, 4 failed")))
        << qPrintable(m_errorOutput);
    for (const Expected& e : expected) {
      EXPECT_TRUE(m_errorOutput.contains(Path(e.file) + e.reason)) << qPrintable(e.file) << "\n"
                                                                   << qPrintable(m_errorOutput);
    }
    // The office's own words for a load it refused, for those who ask for every detail.
    EXPECT_EQ(m_errorOutput.contains(QStringLiteral("SfxBaseModel::handleLoadError")), verbose)
        << qPrintable(m_errorOutput);
  }
}

TEST_F(ConvertCommandRobustnessTest, FoldersBesideTheOutputThatAreNotOursToJudgeAreLeftAlone) {
  MakeSheet("in/a.ods");
  ASSERT_TRUE(QDir().mkpath(Path("out")) && QDir().mkpath(Path("victim")));
  ASSERT_TRUE(WriteAll(Path("victim/keep.txt"), "mine\n"));
  // Named as a staging folder of a process that is not running here: a link planted by
  // someone who may write into the output folder, and a folder of a run on another
  // machine sharing it, with a page half written.
  ASSERT_TRUE(QFile::link(Path("victim"), Path("out/.tessaly-999999999-1")));
  ASSERT_TRUE(QDir().mkpath(Path("out/.tessaly-999999998-1")));
  ASSERT_TRUE(WriteAll(Path("out/.tessaly-999999998-1/half.html"), "<html>"));
  auto run = Start({QStringLiteral("--out"), Path("out"), Path("in/a.ods")});
  EXPECT_EQ(Finish(*run), 0) << qPrintable(m_errorOutput);
  EXPECT_TRUE(ReadAll(Path("out/a.html")).contains("cell of in/a.ods"));
  EXPECT_EQ(ReadAll(Path("victim/keep.txt")), "mine\n");
  EXPECT_EQ(ReadAll(Path("out/.tessaly-999999998-1/half.html")), "<html>");
}

// Resident memory of a process in MB (its peak, VmHWM); 0 when it is gone.
qint64 PeakResidentMb(qint64 pid) {
  const QList<QByteArray> lines = ReadAll(QStringLiteral("/proc/%1/status").arg(pid)).split('\n');
  for (const QByteArray& line : lines) {
    if (line.startsWith("VmHWM:"))
      return line.mid(6).trimmed().split(' ').value(0).toLongLong() / 1024;
  }
  return 0;
}

TEST_F(ConvertCommandRobustnessTest,
       AnOfficeOverItsMemoryAllowanceFailsThatFileAndTheNextGetsAFreshOne) {
  // Under a kilobyte of table that describes 1,048,576 rows of 256 cells: an office
  // without a cap grows by tens of MB a second until the machine runs out.
  ASSERT_TRUE(WriteOds(Path("bomb.ods"), {Sheet{QStringLiteral("Bomb"), {{1}}, 1048576, 256}}));
  MakeSheet("after.ods");
  constexpr int kCapMb = 1536;
  constexpr int kTimeout = 300;
  auto run = Start({QStringLiteral("--jobs"), QStringLiteral("1"), QStringLiteral("--memory-limit"),
                    QString::number(kCapMb), QStringLiteral("--timeout"), QString::number(kTimeout),
                    QStringLiteral("--json"), m_profiles.filePath(QStringLiteral("report.json")),
                    Path("bomb.ods"), Path("after.ods")});
  // Watches the offices while the run lasts: the most any held, and whether another
  // office ran once the one that grew had gone.
  qint64 peakMb = 0;
  qint64 grown = 0;
  bool successor = false;
  while (run->state() != QProcess::NotRunning) {
    const QList<qint64> running = OfficeProcessesUsing(m_profiles.path());
    for (const qint64 pid : running) {
      const qint64 resident = PeakResidentMb(pid);
      if (resident > peakMb) {
        peakMb = resident;
        grown = pid;
      }
    }
    if (peakMb > kCapMb / 2 && !running.isEmpty() && !running.contains(grown)) successor = true;
    run->waitForFinished(50);
  }
  EXPECT_EQ(Finish(*run), 1) << qPrintable(m_errorOutput);

  const QJsonArray files =
      QJsonDocument::fromJson(ReadAll(m_profiles.filePath(QStringLiteral("report.json"))))
          .object()
          .value("files")
          .toArray();
  ASSERT_EQ(files.size(), 2) << qPrintable(m_errorOutput);
  EXPECT_EQ(files[0]["status"].toString(), QStringLiteral("failed"));
  EXPECT_EQ(files[0]["error"].toString(),
            QStringLiteral(
                "bomb.ods: the office ran out of its memory allowance (%1 MB) and was stopped.")
                .arg(kCapMb));
  EXPECT_LT(files[0]["seconds"].toDouble(), kTimeout / 2);
  EXPECT_EQ(files[1]["status"].toString(), QStringLiteral("converted"))
      << qPrintable(files[1]["error"].toString());
  EXPECT_TRUE(ReadAll(Path("after.html")).contains("cell of after.ods"));
  EXPECT_FALSE(QFile::exists(Path("bomb.html")));
  EXPECT_GT(peakMb, 0);
  EXPECT_LT(peakMb, kCapMb + 64);
  EXPECT_TRUE(successor) << "the file after the failed one had no office of its own";
}

class KilledRunTest : public ConvertCommandRobustnessTest,
                      public ::testing::WithParamInterface<int> {};

TEST_P(KilledRunTest, LeavesNoOfficeRunningAndTheNextRunReusesItsProfiles) {
  for (int i = 1; i <= 30; ++i) MakeSheet(QStringLiteral("in/sheet %1.ods").arg(i));
  const QString report = m_profiles.filePath(QStringLiteral("report.json"));
  ASSERT_TRUE(WriteAll(report, "the previous report\n"));
  auto run = Start({QStringLiteral("--jobs"), QStringLiteral("2"), QStringLiteral("--json"), report,
                    Path("in")});
  // Killed in the middle: both offices started and the first results written.
  WaitUntilTwoOfficesHaveWorked();
  // An office that is being restarted may briefly show beside its successor.
  const QList<qint64> offices = OfficeProcessesUsing(m_profiles.path());
  ASSERT_GE(offices.size(), 2);
  // The sockets its offices listen on, which they leave when they are killed.
  QStringList sockets;
  for (const QString& list :
       QDir(m_profiles.path()).entryList({QStringLiteral("profile-*.sockets")}, QDir::Files)) {
    for (const QByteArray& line : ReadAll(m_profiles.filePath(list)).split('\n')) {
      if (!line.isEmpty()) sockets << QString::fromLocal8Bit(line);
    }
  }
  EXPECT_GE(sockets.size(), 2);
  ::kill(static_cast<pid_t>(run->processId()), GetParam());
  ASSERT_TRUE(run->waitForFinished(30000));
  const int convertedBefore =
      static_cast<int>(QDir(Path("in")).entryList({QStringLiteral("*.html")}).size());
  EXPECT_LT(convertedBefore, 30);
  // Killed outright, the run leaves the previous report whole; stopped in order, its own.
  if (GetParam() == SIGKILL) {
    EXPECT_EQ(ReadAll(report), "the previous report\n");
  } else {
    EXPECT_EQ(QJsonDocument::fromJson(ReadAll(report))["stopped_by"].toString(),
              QStringLiteral("SIGTERM"));
  }
  EXPECT_EQ(
      QDir(m_profiles.path()).entryList({QStringLiteral("report*")}, QDir::Files | QDir::Hidden),
      QStringList{"report.json"});
  EXPECT_EQ(WaitForNoOfficeUsing(m_profiles.path()), QList<qint64>())
      << "an office outlived the program";
  const QStringList profiles = ProfileFolders();
  EXPECT_EQ(profiles.size(), 2);

  // The next run takes the same two profiles, converts everything and leaves nothing of
  // the killed run behind.
  auto again = Start({QStringLiteral("--jobs"), QStringLiteral("2"), Path("in")});
  EXPECT_EQ(Finish(*again), 0) << qPrintable(m_errorOutput);
  EXPECT_EQ(ProfileFolders(), profiles);
  // Nothing of the killed offices is left: not in the temporary folder, not in ours.
  for (const QString& socket : std::as_const(sockets)) {
    EXPECT_FALSE(QFileInfo::exists(socket)) << qPrintable(socket);
  }
  // The office names its folder "lu", its process id and letters.
  for (const qint64 office : offices) {
    EXPECT_EQ(QDir(QStringLiteral("/tmp"))
                  .entryList(QDir::AllEntries | QDir::Hidden)
                  .filter(QRegularExpression(QStringLiteral("^lu%1[a-z]").arg(office))),
              QStringList());
  }
  EXPECT_EQ(QDir(m_profiles.path())
                .entryList({QStringLiteral("tmp-*"), QStringLiteral("*.sockets")},
                           QDir::AllEntries | QDir::Hidden),
            QStringList());
  EXPECT_EQ(QDir(Path("in")).entryList({QStringLiteral("*.html")}).size(), 30);
  EXPECT_EQ(QDir(Path("in"))
                .entryList({QStringLiteral(".*")},
                           QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList());
}

INSTANTIATE_TEST_SUITE_P(Signals, KilledRunTest, ::testing::Values(SIGKILL, SIGTERM),
                         [](const auto& info) {
                           return info.param == SIGKILL ? "SIGKILL" : "SIGTERM";
                         });

TEST_F(ConvertCommandRobustnessTest, TwoRunsAtOnceEachConvertTheirFilesWithOfficesOfTheirOwn) {
  constexpr int kFiles = 15;
  for (int i = 1; i <= kFiles; ++i) {
    MakeSheet(QStringLiteral("a/sheet %1.ods").arg(i));
    MakeSheet(QStringLiteral("b/sheet %1.ods").arg(i));
  }
  auto first = Start({QStringLiteral("--jobs"), QStringLiteral("1"), Path("a")});
  auto second = Start({QStringLiteral("--jobs"), QStringLiteral("1"), Path("b")});
  // The two offices run side by side, each with a profile and a pipe of its own.
  QElapsedTimer timer;
  timer.start();
  int mostAtOnce = 0;
  while (timer.elapsed() < 120000 &&
         (first->state() != QProcess::NotRunning || second->state() != QProcess::NotRunning)) {
    mostAtOnce =
        std::max(mostAtOnce, static_cast<int>(OfficeProcessesUsing(m_profiles.path()).size()));
    first->waitForFinished(50);
    second->waitForFinished(50);
  }
  EXPECT_EQ(Finish(*first), 0) << qPrintable(m_errorOutput);
  EXPECT_EQ(Finish(*second), 0) << qPrintable(m_errorOutput);
  EXPECT_GE(mostAtOnce, 2);
  EXPECT_EQ(ProfileFolders().size(), 2);
  for (int i = 1; i <= kFiles; ++i) {
    for (const QString folder : {"a", "b"}) {
      const QString name = QStringLiteral("%1/sheet %2").arg(folder).arg(i);
      EXPECT_TRUE(ReadAll(Path(name + ".html"))
                      .contains(QStringLiteral("cell of %1.ods").arg(name).toUtf8()))
          << qPrintable(name);
    }
  }
}

// Whether `pid` ignores `signal`, as /proc/PID/status shows it.
bool Ignores(qint64 pid, int signal) {
  QFile status(QStringLiteral("/proc/%1/status").arg(pid));
  if (!status.open(QIODevice::ReadOnly)) return false;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith("SigIgn:"))
      return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signal - 1)) & 1;
  }
  return false;
}

TEST_F(ConvertCommandRobustnessTest, SigtermStopsTheRunInOrderWithItsReportAndExit143) {
  for (int i = 1; i <= 30; ++i) MakeSheet(QStringLiteral("in/sheet %1.ods").arg(i));
  const QString report = m_profiles.filePath(QStringLiteral("report.json"));
  auto run = Start({QStringLiteral("--jobs"), QStringLiteral("2"), QStringLiteral("--json"), report,
                    Path("in")});
  WaitUntilTwoOfficesHaveWorked();
  ASSERT_GE(OfficeProcessesUsing(m_profiles.path()).size(), 2);
  // A write to an office that has just died must not end the program.
  EXPECT_TRUE(Ignores(run->processId(), SIGPIPE));
  ::kill(static_cast<pid_t>(run->processId()), SIGTERM);
  EXPECT_EQ(Finish(*run), 143) << qPrintable(m_errorOutput);
  EXPECT_TRUE(m_errorOutput.contains(QStringLiteral("stopped by SIGTERM")))
      << qPrintable(m_errorOutput);

  EXPECT_EQ(WaitForNoOfficeUsing(m_profiles.path(), std::chrono::seconds(0)), QList<qint64>())
      << "an office outlived the program";
  // Nothing of the run is left beside the files: no staging folder, no lock file.
  EXPECT_EQ(QDir(Path("in"))
                .entryList({QStringLiteral(".*")},
                           QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList());

  // The report tells what was done and what was not.
  const QJsonObject json = QJsonDocument::fromJson(ReadAll(report)).object();
  EXPECT_EQ(json["stopped_by"].toString(), QStringLiteral("SIGTERM"));
  const QJsonArray files = json["files"].toArray();
  ASSERT_EQ(files.size(), 30);
  int converted = 0;
  for (const QJsonValue& file : files) {
    const QString status = file["status"].toString();
    const QString output = file["output"].toString();
    if (status == QLatin1String("converted")) {
      ++converted;
      EXPECT_TRUE(QFile::exists(output)) << qPrintable(output);
    } else {
      EXPECT_EQ(status, QStringLiteral("skipped")) << qPrintable(file["error"].toString());
      EXPECT_EQ(file["error"].toString(),
                QStringLiteral("not converted: the command was stopped by SIGTERM"));
      EXPECT_FALSE(QFile::exists(output)) << qPrintable(output);
    }
  }
  EXPECT_GE(converted, 2);
  EXPECT_LT(converted, 30);
  EXPECT_EQ(json["converted"].toInt(), converted);
  EXPECT_EQ(json["skipped"].toInt(), 30 - converted);
  EXPECT_EQ(json["failed"].toInt(), 0);
}

TEST_F(ConvertCommandRobustnessTest, WhenNoOfficeCanStartOneMessageSaysWhyAndTheExitIs3) {
  for (int i = 1; i <= 5; ++i) MakeSheet(QStringLiteral("in/sheet %1.ods").arg(i));
  const QString report = m_profiles.filePath(QStringLiteral("report.json"));
  const QString missing = Path("no office here/soffice");
  auto run = Start(
      {QStringLiteral("--jobs"), QStringLiteral("3"), QStringLiteral("--json"), report, Path("in")},
      missing);
  EXPECT_EQ(Finish(*run), 3) << qPrintable(m_errorOutput);
  EXPECT_EQ(m_errorOutput.count(QStringLiteral("no office could be started")), 1)
      << qPrintable(m_errorOutput);
  EXPECT_EQ(m_errorOutput.count(QStringLiteral("could not be found")), 1)
      << qPrintable(m_errorOutput);
  EXPECT_TRUE(
      m_errorOutput.contains(QStringLiteral("Tried: the office %1 with a private profile in %2")
                                 .arg(missing, m_profiles.path())))
      << qPrintable(m_errorOutput);
  const QJsonObject json = QJsonDocument::fromJson(ReadAll(report)).object();
  EXPECT_EQ(json["skipped"].toInt(), 5);
  EXPECT_EQ(json["failed"].toInt(), 0);
  EXPECT_EQ(json["converted"].toInt(), 0);
}

TEST_F(ConvertCommandRobustnessTest, WithAllButOneProfileInUseTheOneFreeOfficeConvertsEveryFile) {
  // Held by this test process, as by other offices of ours.
  std::vector<std::unique_ptr<QLockFile>> held;
  for (int slot = 0; slot < 63; ++slot) {
    held.push_back(std::make_unique<QLockFile>(
        m_profiles.filePath(QStringLiteral("profile-%1.lock").arg(slot))));
    ASSERT_TRUE(held.back()->tryLock(0));
  }
  for (int i = 1; i <= 8; ++i) MakeSheet(QStringLiteral("in/sheet %1.ods").arg(i));
  const QString report = m_profiles.filePath(QStringLiteral("report.json"));
  auto run = Start({QStringLiteral("--jobs"), QStringLiteral("3"), QStringLiteral("--json"), report,
                    Path("in")});
  EXPECT_EQ(Finish(*run), 0) << qPrintable(m_errorOutput);
  EXPECT_TRUE(m_errorOutput.contains(QStringLiteral("with 1 office(s) at once instead of 3")))
      << qPrintable(m_errorOutput);
  const QJsonObject json = QJsonDocument::fromJson(ReadAll(report)).object();
  EXPECT_EQ(json["converted"].toInt(), 8);
  EXPECT_EQ(json["jobs"].toInt(), 1);
  EXPECT_EQ(QDir(Path("in")).entryList({QStringLiteral("*.html")}).size(), 8);
}

}  // namespace
}  // namespace tessaly
