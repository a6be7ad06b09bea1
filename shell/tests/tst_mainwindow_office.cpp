// The main window on a real X display (a private Xvfb) with a visible LibreOffice: a run
// started with the button converts the listed files, and closing the window in the middle
// of a run ends the program at once with no office left behind.
#include "office/UnoOffice.h"
#include "shell/MainWindow.h"
#include "core/SettingsKeys.h"
#include "platform/SignalWatcher.h"
#include "tests/support/HtmlCells.h"
#include "tests/support/OdsWriter.h"
#include "tests/support/ScriptedFolderPicker.h"
#include "tests/support/ScriptedMessages.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/XvfbServer.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <memory>

namespace tessaly {

namespace {

const char* const kCloseDuringRun = "--close-during-run";
const char* const kSignalDuringRun = "--signal-during-run";

// The real window with a visible office; only the user's answers and the desktop are stood in for.
struct OfficeWindow {
  QTemporaryDir temporary;
  // Everything the window keeps lives here; a child that ends itself leaves it to its parent.
  QString root;
  SettingsStore settings{root + QStringLiteral("/settings.ini")};
  ScriptedMessages messages;
  ScriptedFolderPicker picker;
  UnoOffice office{[] {
    OfficeLaunch launch;
    launch.headless = false;
    return launch;
  }()};
  std::unique_ptr<MainWindow> form;

  explicit OfficeWindow(const QString& folder = {}) : root(folder.isEmpty() ? temporary.path() : folder) {
    form = std::make_unique<MainWindow>(MainWindowServices{
        .messages = messages,
        .folderPicker = picker,
        .settings = settings,
        .office = office,
        .startup = {.programFolder = root + QStringLiteral("/program"),
                    .random = [] { return 0.5; },
                    .openUrl = [](const QUrl&) {}},
        .endProgram = [] { throw std::logic_error("the office was not reached"); }});
  }

  QString Fixture(const QString& name, const QString& value) {
    const QString path = root + QStringLiteral("/in/") + name;
    QDir().mkpath(QFileInfo(path).path());
    QString error;
    if (!WriteOds(path, {Sheet{QStringLiteral("Data"), {{QStringLiteral("name"), value}, {1, 2.5}}}}, &error)) {
      qWarning("%s", qPrintable(error));
    }
    return path;
  }

  QPushButton* StartButton() const { return form->findChild<QPushButton*>(QStringLiteral("PushButton2")); }
};

// /proc/<pid>/stat: "pid (name) state ppid pgrp ..."; the name may hold spaces.
struct ProcessState {
  char state = 0;
  qint64 group = 0;
};

std::optional<ProcessState> StateOf(const QString& pid) {
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return std::nullopt;
  const QByteArray line = stat.readAll();
  const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
  if (fields.size() < 3) return std::nullopt;
  return ProcessState{fields[0].at(0), fields[2].toLongLong()};
}

// Live processes (zombies do not count) that are `pid` itself or belong to its group.
QStringList LiveProcessesOf(qint64 pid) {
  QStringList live;
  for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
    bool number = false;
    const qint64 other = entry.toLongLong(&number);
    if (!number) continue;
    const auto state = StateOf(entry);
    if (!state || state->state == 'Z' || state->state == 'X') continue;
    if (other == pid || state->group == pid) live << entry;
  }
  return live;
}

// Shows the window with three files listed, each converted beside its source.
void ListThreeFiles(OfficeWindow& window) {
  window.form->Load();
  window.form->show();
  for (const char* name : {"a.ods", "b.ods", "c.ods"}) {
    window.form->JobList().AddJobFile(window.Fixture(QLatin1String(name), QStringLiteral("x")));
  }
  window.form->findChild<QRadioButton*>(QStringLiteral("Option2"))->click();
}

// The child program of the close test: starts a run over three files and closes the window
// once the first file is under way. Prints the office's process id before closing.
int CloseDuringRun(const QString& folder) {
  OfficeWindow window(folder);
  ListThreeFiles(window);
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [&] {
    if (window.form->LastProgressValue() <= 0) return;
    std::printf("office %lld\n", static_cast<long long>(window.office.OfficePid()));
    std::fflush(stdout);
    window.form->close();
  });
  closer.start(20);
  QTimer::singleShot(0, window.StartButton(), &QPushButton::click);
  QTimer::singleShot(120000, qApp, [] { QCoreApplication::exit(5); });
  const int result = qApp->exec();
  std::printf("the program went on after the close: %d\n", result);
  return 3;
}

// The child program of the signal test: wired to the ending signals as the program is,
// starts a run over three files and, once the office has the first one open (its lock
// file lies beside it), prints the office's process id and waits for its end.
int SignalDuringRun(const QString& folder) {
  OfficeWindow window(folder);
  SignalWatcher endingSignals;
  QObject::connect(&endingSignals, &SignalWatcher::Received, window.form.get(), &QWidget::close);
  ListThreeFiles(window);
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    const QStringList locks = QDir(folder + QStringLiteral("/in"))
                                  .entryList({QStringLiteral(".~lock.*")}, QDir::Files | QDir::Hidden);
    if (locks.isEmpty()) return;
    watch.stop();
    std::printf("office %lld\n", static_cast<long long>(window.office.OfficePid()));
    std::fflush(stdout);
  });
  watch.start(5);
  QTimer::singleShot(0, window.StartButton(), &QPushButton::click);
  QTimer::singleShot(120000, qApp, [] { QCoreApplication::exit(5); });
  const int result = qApp->exec();
  std::printf("the program went on after the signal: %d\n", result);
  return SignalWatcher::Pending() ? SignalWatcher::ExitStatusFor(SignalWatcher::Pending()) : 3;
}

}  // namespace

class MainWindowOfficeTest : public QObject {
  Q_OBJECT

 private slots:
  void startButtonConvertsTheListedFiles() {
    OfficeWindow window;
    window.form->Load();
    QCOMPARE(window.messages.ShownTexts(), QStringList());
    window.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.form.get()));

    const QString out = window.root + QStringLiteral("/out");
    QVERIFY(QDir().mkpath(out));
    window.form->findChild<QLineEdit*>(QStringLiteral("Text1"))->setText(out);
    window.form->JobList().AddJobFile(window.Fixture(QStringLiteral("first.ods"), QStringLiteral("alpha")));
    window.form->JobList().AddJobFile(window.Fixture(QStringLiteral("second file.ods"), QStringLiteral("beta")));
    auto* bar = window.form->findChild<QProgressBar*>(QStringLiteral("ProgressBar1"));
    QSignalSpy progress(bar, &QProgressBar::valueChanged);

    QTest::mouseClick(window.StartButton(), Qt::LeftButton);

    QCOMPARE(window.messages.ShownTexts(), QStringList{QStringLiteral("Done.")});
    QCOMPARE(window.messages.Shown()[0].title, window.form->ApplicationTitle());
    QCOMPARE(progress, (QList<QVariantList>{{50}, {100}, {0}}));
    QCOMPARE(bar->text(), QStringLiteral("Progress Bar"));
    QCOMPARE(window.form->cursor().shape(), Qt::ArrowCursor);
    const QList<std::pair<QString, QString>> results = {{"first.html", "alpha"},
                                                        {"second file.html", "beta"}};
    for (const auto& [name, value] : results) {
      QString error;
      const QStringList cells = HtmlCellTexts(out + QLatin1Char('/') + name, &error);
      QVERIFY2(error.isEmpty(), qPrintable(error));
      QCOMPARE(cells, (QStringList{"name", value, "1", "2.5"}));
    }
  }

  void closingTheWindowDuringARunEndsTheProgramAtOnce() {
    QTemporaryDir dir;
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kCloseDuringRun), dir.path()});
    QVERIFY(child.waitForFinished(150000));
    const QString output = QString::fromLocal8Bit(child.readAllStandardOutput());
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QVERIFY2(child.exitCode() == 0, qPrintable(output));
    QVERIFY2(output.startsWith(QStringLiteral("office ")), qPrintable(output));
    const qint64 officePid = output.section(QLatin1Char(' '), 1, 1).trimmed().toLongLong();
    QVERIFY(officePid > 0);
    QCOMPARE(LiveProcessesOf(officePid), QStringList());
    // The run stopped where it stood: the last file was never converted.
    QVERIFY(QFile::exists(dir.filePath(QStringLiteral("in/c.ods"))));
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("in/c.html"))));
  }

  void sigtermDuringARunClosesTheWindowStopsTheOfficeAndLeavesNoLockFile() {
    QTemporaryDir dir;
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kSignalDuringRun), dir.path()});
    QVERIFY(child.waitForStarted());
    QByteArray output;
    QElapsedTimer timer;
    timer.start();
    while (!output.contains('\n') && child.state() == QProcess::Running && timer.elapsed() < 120000) {
      child.waitForReadyRead(100);
      output += child.readAllStandardOutput();
    }
    QVERIFY2(output.startsWith("office "), output.constData());
    const qint64 officePid = output.mid(7).trimmed().toLongLong();
    QVERIFY(officePid > 0);
    QVERIFY(!QDir(dir.filePath(QStringLiteral("in"))).entryList({QStringLiteral(".~lock.*")}, QDir::Files | QDir::Hidden).isEmpty());

    ::kill(static_cast<pid_t>(child.processId()), SIGTERM);
    QVERIFY(child.waitForFinished(60000));
    output += child.readAllStandardOutput();
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QVERIFY2(child.exitCode() == 143, output.constData());
    QCOMPARE(LiveProcessesOf(officePid), QStringList());
    // Nothing of ours beside the sources: no lock file, no staging folder.
    QCOMPARE(QDir(dir.filePath(QStringLiteral("in"))).entryList(QDir::Hidden | QDir::AllEntries | QDir::NoDotAndDotDot)
                 .filter(QRegularExpression(QStringLiteral("^\\."))),
             QStringList());
  }
};

}  // namespace tessaly

int main(int argc, char** argv) {
  tessaly::PrepareTestProcess();
  // Real windows, for the office's document windows and ours alike.
  qputenv("QT_QPA_PLATFORM", "xcb");
  QString error;
  if (tessaly::XvfbServer::EnsureDisplay(&error).isEmpty()) {
    std::fprintf(stderr, "No X display: %s\n", qPrintable(error));
    return 1;
  }
  QApplication app(argc, argv);
  if (argc == 3 && qstrcmp(argv[1], tessaly::kCloseDuringRun) == 0) {
    return tessaly::CloseDuringRun(QString::fromLocal8Bit(argv[2]));
  }
  if (argc == 3 && qstrcmp(argv[1], tessaly::kSignalDuringRun) == 0) {
    return tessaly::SignalDuringRun(QString::fromLocal8Bit(argv[2]));
  }
  tessaly::MainWindowOfficeTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "tst_mainwindow_office.moc"
