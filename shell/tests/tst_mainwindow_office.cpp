// The main window on a real X display (a private Xvfb) with a visible LibreOffice: a run
// started with the button converts the listed files on the run's own thread while the
// window keeps answering, and closing the window in the middle of a run ends the program
// within seconds with nothing left behind.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>

#include "conversion/office-work/OfficeCheck.h"
#include "core/SettingsKeys.h"
#include "office/UnoOffice.h"
#include "platform/SignalWatcher.h"
#include "shell/MainWindow.h"
#include "shell/tests/KeptOffices.h"
#include "tests/support/DialogAnswerer.h"
#include "tests/support/HtmlCells.h"
#include "tests/support/OdsFixtures.h"
#include "tests/support/OfficeFixtures.h"
#include "tests/support/ScriptedFolderPicker.h"
#include "tests/support/ScriptedMessages.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/XvfbServer.h"

namespace tessaly {

namespace {

const char* const kCloseDuringRun = "--close-during-run";
const char* const kSignalDuringRun = "--signal-during-run";

// The bound on a run of a few files: a visible office's first start in a new profile plus
// a dialog round took two minutes on a loaded two-core machine.
constexpr int kRunBoundMs = 300000;

// The real window with a visible office; only the user's answers and the desktop are stood in for.
struct OfficeWindow {
  QTemporaryDir temporary;
  // Everything the window keeps lives here; a child that ends itself leaves it to its parent.
  QString root;
  SettingsStore settings{root + QStringLiteral("/settings.ini")};
  ScriptedMessages messages;
  ScriptedFolderPicker picker;
  KeptOffices offices{[] {
    OfficeLaunch launch;
    launch.headless = false;
    return std::make_unique<UnoOffice>(launch);
  }};
  std::unique_ptr<MainWindow> form;

  explicit OfficeWindow(const QString& folder = {})
      : root(folder.isEmpty() ? temporary.path() : folder) {
    form = std::make_unique<MainWindow>(MainWindowServices{
        .messages = messages,
        .folderPicker = picker,
        .settings = settings,
        .offices = offices,
        .startup = {.programFolder = root + QStringLiteral("/program"),
                    .random = [] { return 0.5; },
                    .openUrl = [](const QUrl&) {}},
        .officeProbe = [](OfficeControl& office) { return ProbeOffice(office); },
        .endProgram = [] { throw std::logic_error("the office was not reached"); },
        .officeLimits = [this] { return ConversionLimits::FromSettings(settings); }});
  }

  QString Fixture(const QString& name, const QString& value) {
    const QString path = root + QStringLiteral("/in/") + name;
    QDir().mkpath(QFileInfo(path).path());
    QString error;
    if (!WriteOds(path,
                  {Sheet{QStringLiteral("Data"), {{QStringLiteral("name"), value}, {1, 2.5}}}},
                  &error)) {
      qWarning("%s", qPrintable(error));
    }
    return path;
  }

  QPushButton* StartButton() const {
    return form->findChild<QPushButton*>(QStringLiteral("PushButton2"));
  }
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

// Names in `folder` that a conversion leaves only while it is under way: the office's lock
// files beside the sources and our staging folders beside the outputs.
QStringList LeftOver(const QString& folder) {
  return QDir(folder).entryList({QStringLiteral(".~lock.*"), QStringLiteral(".tessaly-*")},
                                QDir::AllEntries | QDir::Hidden | QDir::System);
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
// while the office has the first one open. Prints the office's process id before closing;
// ends as the program does, through the end of its event loop.
int CloseDuringRun(const QString& folder) {
  OfficeWindow window(folder);
  ListThreeFiles(window);
  QElapsedTimer running;
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [&] {
    if (!window.form->RunGoesOn()) return;
    if (!running.isValid()) running.start();
    // The office's lock file says the document is open; it may take no lock at all.
    const bool open = QFile::exists(folder + QStringLiteral("/in/.~lock.a.ods#"));
    if (!open && running.elapsed() < 30000) return;
    closer.stop();
    std::printf("office %lld\n", static_cast<long long>(window.offices.OfficePid()));
    std::fflush(stdout);
    window.form->close();
  });
  closer.start(20);
  QTimer::singleShot(0, window.StartButton(), &QPushButton::click);
  QTimer::singleShot(kRunBoundMs, qApp, [] { QCoreApplication::exit(5); });
  return qApp->exec();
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
    const QStringList locks =
        QDir(folder + QStringLiteral("/in"))
            .entryList({QStringLiteral(".~lock.*")}, QDir::Files | QDir::Hidden);
    if (locks.isEmpty()) return;
    watch.stop();
    std::printf("office %lld\n", static_cast<long long>(window.offices.OfficePid()));
    std::fflush(stdout);
  });
  watch.start(5);
  QTimer::singleShot(0, window.StartButton(), &QPushButton::click);
  QTimer::singleShot(kRunBoundMs, qApp, [] { QCoreApplication::exit(5); });
  // Ends as the program does: through the end of its event loop, with the signal's status.
  const int status = qApp->exec();
  return SignalWatcher::Pending() ? SignalWatcher::ExitStatusFor(SignalWatcher::Pending()) : status;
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
    window.form->JobList().AddJobFile(
        window.Fixture(QStringLiteral("first.ods"), QStringLiteral("alpha")));
    window.form->JobList().AddJobFile(
        window.Fixture(QStringLiteral("second file.ods"), QStringLiteral("beta")));
    auto* bar = window.form->findChild<QProgressBar*>(QStringLiteral("ProgressBar1"));
    QSignalSpy progress(bar, &QProgressBar::valueChanged);

    QTest::mouseClick(window.StartButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!window.form->RunGoesOn(), kRunBoundMs);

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

  // The office waits at its own dialog (the password of a protected file) for a user who
  // answers after four seconds; meanwhile the window keeps taking events: files may be
  // added, while Delete, "Clear List" and a second Start are refused.
  void windowKeepsAnsweringWhileTheOfficeWaitsAtItsDialog() {
    OfficeWindow window;
    window.form->Load();
    window.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.form.get()));
    window.form->findChild<QRadioButton*>(QStringLiteral("Option2"))->click();
    const QString plain = window.Fixture(QStringLiteral("plain.ods"), QStringLiteral("secret"));
    const QString locked = window.root + QStringLiteral("/in/locked.ods");
    {
      OfficeLaunch launch;
      launch.headless = true;
      UnoOffice maker(launch);
      QString error;
      QVERIFY2(SaveWithPassword(maker, plain, locked, QStringLiteral("pw"), &error),
               qPrintable(error));
    }
    QVERIFY(QFile::remove(plain));
    window.form->JobList().AddJobFile(locked);
    window.form->JobList().AddJobFile(
        window.Fixture(QStringLiteral("sheet.ods"), QStringLiteral("alpha")));
    const QString late = window.Fixture(QStringLiteral("late.ods"), QStringLiteral("beta"));
    DialogAnswerer user([&] { return window.offices.OfficePid(); }, std::chrono::seconds(4));

    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    bool triedCommands = false;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
      if (sinceTick.isValid()) longestGap = std::max(longestGap, sinceTick.elapsed());
      sinceTick.start();
      if (triedCommands || window.form->MousePointerValue() != MousePointer::Hourglass) return;
      triedCommands = true;
      window.form->JobList().AddJobFile(late);
      auto* list = window.form->findChild<QWidget*>(QStringLiteral("ListView1"));
      window.form->SelectItem(1);
      QTest::keyClick(list, Qt::Key_Delete);
      window.form->findChild<QPushButton*>(QStringLiteral("PushButton8"))->click();
      window.StartButton()->click();
    });
    ticker.start(50);
    QElapsedTimer run;
    run.start();
    QTest::mouseClick(window.StartButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!window.form->RunGoesOn(), kRunBoundMs);
    ticker.stop();

    QVERIFY(triedCommands);
    QVERIFY2(run.elapsed() > 4000, "the office's dialog was answered too soon to tell");
    QVERIFY2(longestGap < 1000,
             qPrintable(QStringLiteral("the window stood still for %1 ms").arg(longestGap)));
    QVERIFY2(user.Answered().value(0).startsWith(QStringLiteral("Enter Password")),
             qPrintable(user.Answered().join(" | ")));
    const QStringList shown = window.messages.ShownTexts();
    QVERIFY2(shown.first().contains(QStringLiteral("PushButton2_Click at line 146")),
             qPrintable(shown.join("|")));
    QCOMPARE(shown.filter(QStringLiteral("Done.")), QStringList{QStringLiteral("Done.")});
    QCOMPARE(shown.last(), QStringLiteral("Done."));
    QCOMPARE(window.form->JobList().Count(), 3);
    QVERIFY(QFile::exists(window.root + QStringLiteral("/in/sheet.html")));
    QVERIFY(!QFile::exists(window.root + QStringLiteral("/in/late.html")));
  }

  // A protected file brings up the office's own password dialog: the password typed there
  // converts the file; cancelled, the file fails with the usual report and the run goes on.
  void aProtectedFileTakesThePasswordTypedIntoTheOfficesDialog() {
    for (const bool cancel : {false, true}) {
      OfficeWindow window;
      window.form->Load();
      window.form->show();
      QVERIFY(QTest::qWaitForWindowExposed(window.form.get()));
      window.form->findChild<QRadioButton*>(QStringLiteral("Option2"))->click();
      const QString source = window.Fixture(QStringLiteral("source.ods"), QStringLiteral("kept"));
      const QString locked = window.root + QStringLiteral("/in/protected.ods");
      {
        OfficeLaunch launch;
        launch.headless = true;
        UnoOffice maker(launch);
        QString error;
        QVERIFY2(SaveWithPassword(maker, source, locked, QStringLiteral("secret"), &error),
                 qPrintable(error));
      }
      QVERIFY(QFile::remove(source));
      window.form->JobList().AddJobFile(locked);
      window.form->JobList().AddJobFile(
          window.Fixture(QStringLiteral("plain.ods"), QStringLiteral("alpha")));
      const DialogAnswerer user([&] { return window.offices.OfficePid(); }, std::chrono::seconds(1),
                                std::chrono::seconds(1),
                                cancel ? QStringLiteral("Escape") : QStringLiteral("Return"),
                                cancel ? QString() : QStringLiteral("secret"));

      QTest::mouseClick(window.StartButton(), Qt::LeftButton);
      QTRY_VERIFY_WITH_TIMEOUT(!window.form->RunGoesOn(), kRunBoundMs);

      QVERIFY2(
          user.Answered().value(0).startsWith(QStringLiteral("Enter Password - protected.ods")),
          qPrintable(user.Answered().join(u'|')));
      const QStringList shown = window.messages.ShownTexts();
      QCOMPARE(shown.last(), QStringLiteral("Done."));
      const QString page = window.root + QStringLiteral("/in/protected.html");
      if (cancel) {
        QVERIFY2(shown.first().contains(QStringLiteral("The office could not open")) &&
                     shown.first().contains(QStringLiteral("at line 146")),
                 qPrintable(shown.join(u'|')));
        QVERIFY(!QFile::exists(page));
      } else {
        QCOMPARE(shown, QStringList{QStringLiteral("Done.")});
        QCOMPARE(HtmlCellTexts(page), (QStringList{"name", "kept", "1", "2.5"}));
      }
      QCOMPARE(HtmlCellTexts(window.root + QStringLiteral("/in/plain.html")),
               (QStringList{"name", "alpha", "1", "2.5"}));
    }
  }

  void closingTheWindowDuringARunEndsTheProgramWithinSeconds() {
    QTemporaryDir dir;
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QString::fromLatin1(kCloseDuringRun), dir.path()});
    QVERIFY(child.waitForReadyRead(150000));
    QElapsedTimer sinceClose;
    sinceClose.start();
    QVERIFY(child.waitForFinished(60000));
    const qint64 closing = sinceClose.elapsed();
    const QString output = QString::fromLocal8Bit(child.readAllStandardOutput());
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QVERIFY2(child.exitCode() == 0, qPrintable(output));
    QVERIFY2(closing < 10000,
             qPrintable(QStringLiteral("the program ended %1 ms after the close").arg(closing)));
    QVERIFY2(output.startsWith(QStringLiteral("office ")), qPrintable(output));
    const qint64 officePid = output.section(QLatin1Char(' '), 1, 1).trimmed().toLongLong();
    QVERIFY(officePid > 0);
    QCOMPARE(LiveProcessesOf(officePid), QStringList());
    // Neither the office's lock file nor our staging folder stays beside the sources.
    QCOMPARE(LeftOver(dir.filePath(QStringLiteral("in"))), QStringList());
    // The run stopped where it stood: the last file was never converted.
    QVERIFY(QFile::exists(dir.filePath(QStringLiteral("in/c.ods"))));
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("in/c.html"))));
  }

  void sigtermDuringARunClosesTheWindowStopsTheOfficeAndLeavesNoLockFile() {
    QTemporaryDir dir;
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QString::fromLatin1(kSignalDuringRun), dir.path()});
    QVERIFY(child.waitForStarted());
    QByteArray output;
    QElapsedTimer timer;
    timer.start();
    while (!output.contains('\n') && child.state() == QProcess::Running &&
           timer.elapsed() < kRunBoundMs) {
      child.waitForReadyRead(100);
      output += child.readAllStandardOutput();
    }
    QVERIFY2(output.startsWith("office "), output.constData());
    const qint64 officePid = output.mid(7).trimmed().toLongLong();
    QVERIFY(officePid > 0);
    QVERIFY(!QDir(dir.filePath(QStringLiteral("in")))
                 .entryList({QStringLiteral(".~lock.*")}, QDir::Files | QDir::Hidden)
                 .isEmpty());

    ::kill(static_cast<pid_t>(child.processId()), SIGTERM);
    QVERIFY(child.waitForFinished(60000));
    output += child.readAllStandardOutput();
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QVERIFY2(child.exitCode() == 143, output.constData());
    QCOMPARE(LiveProcessesOf(officePid), QStringList());
    // Nothing of ours beside the sources: no lock file, no staging folder.
    QCOMPARE(QDir(dir.filePath(QStringLiteral("in")))
                 .entryList(QDir::Hidden | QDir::AllEntries | QDir::NoDotAndDotDot)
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
