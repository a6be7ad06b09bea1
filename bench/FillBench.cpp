// Fills the job list of the real main window, offscreen, from a tree of 20,000 files in
// 2,000 folders: once by "Add All File(s) In Folder" and once by dropping the tree's folder
// on the list, each against `find` over the same tree. Prints the times, how long the
// window's events waited during the folder command, and the memory of the process with
// the list filled.
//
//   tessaly_bench_fill [runs]      (default 3 runs of each; the tree lives in a temp folder)
#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>

#include "office/UnoOffice.h"
#include "shell/MainWindow.h"
#include "tests/support/ScriptedFolderPicker.h"
#include "tests/support/ScriptedMessages.h"

namespace tessaly {
namespace {

constexpr int kTopFolders = 20;
constexpr int kSubfoldersEach = 99;  // 20 + 20 * 99 = 2,000 folders
constexpr int kFilesEach = 10;       // 20,000 files

bool MakeTree(const QString& root) {
  for (int top = 0; top < kTopFolders; ++top) {
    const QString topFolder = QStringLiteral("%1/top%2").arg(root).arg(top, 2, 10, QChar(u'0'));
    QStringList folders{topFolder};
    for (int sub = 0; sub < kSubfoldersEach; ++sub) {
      folders.append(QStringLiteral("%1/sub%2").arg(topFolder).arg(sub, 2, 10, QChar(u'0')));
    }
    for (const QString& folder : folders) {
      if (!QDir().mkpath(folder)) return false;
      for (int file = 0; file < kFilesEach; ++file) {
        QFile sheet(QStringLiteral("%1/sheet%2.ods").arg(folder).arg(file));
        if (!sheet.open(QIODevice::WriteOnly)) return false;
      }
    }
  }
  return true;
}

// Resident and peak memory of this process, in MiB.
std::pair<double, double> Memory() {
  QFile status(QStringLiteral("/proc/self/status"));
  double rss = 0;
  double peak = 0;
  if (status.open(QIODevice::ReadOnly)) {
    for (const QByteArray& line : status.readAll().split('\n')) {
      const auto kib = [&line] { return line.simplified().split(' ').value(1).toDouble() / 1024; };
      if (line.startsWith("VmRSS:")) rss = kib();
      if (line.startsWith("VmHWM:")) peak = kib();
    }
  }
  return {rss, peak};
}

double Median(QList<double> values) {
  std::sort(values.begin(), values.end());
  return values.isEmpty() ? 0 : values[values.size() / 2];
}

struct Deafness {
  double duringWalk = 0;  // the longest wait of the window's events while the tree was walked
  double atEnd = 0;       // the wait from the walk's last yield to the command's end
};

// How long the window's events waited while `work` ran: a zero timer fires on every turn of
// the event loop, so the gaps between its shots are the times the window could not react.
Deafness Measure(const std::function<void()>& work) {
  QElapsedTimer clock;
  qint64 last = 0;
  qint64 longest = 0;
  QTimer turn;
  turn.setInterval(0);
  QObject::connect(&turn, &QTimer::timeout, [&] {
    longest = std::max(longest, clock.nsecsElapsed() - last);
    last = clock.nsecsElapsed();
  });
  turn.start();
  clock.start();
  work();
  return {longest / 1e9, (clock.nsecsElapsed() - last) / 1e9};
}

double CpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9;
}

int Run(int runs) {
  QTemporaryDir dir;
  const QString root = dir.filePath(QStringLiteral("tree"));
  QElapsedTimer clock;
  clock.start();
  if (!dir.isValid() || !MakeTree(root)) {
    std::fprintf(stderr, "bench: cannot build the tree in %s\n", qPrintable(dir.path()));
    return 1;
  }
  std::printf("tree: %d folders, %d files, written in %.2f s\n",
              kTopFolders * (1 + kSubfoldersEach), kTopFolders * (1 + kSubfoldersEach) * kFilesEach,
              clock.elapsed() / 1000.0);

  SettingsStore settings(dir.filePath(QStringLiteral("settings.ini")));
  ScriptedMessages messages;
  ScriptedFolderPicker picker;
  UnoOffice office;
  MainWindow form({.messages = messages,
              .folderPicker = picker,
              .settings = settings,
              .office = office,
              .startup = {.programFolder = dir.filePath(QStringLiteral("program")),
                          .random = [] { return 0.5; },
                          .openUrl = [](const QUrl&) {}},
              .officeProbe = [] { return true; }});
  form.Load();
  form.show();
  QCoreApplication::processEvents();
  auto* viewport = form.findChild<QTreeView*>(QStringLiteral("ListView1"))->viewport();
  auto* addFolder = form.findChild<QPushButton*>(QStringLiteral("PushButton4"));
  const auto [rssEmpty, peakEmpty] = Memory();

  QList<double> findTimes;
  QList<double> folderTimes;
  QList<double> dropTimes;
  int findCount = 0;
  int folderCount = 0;
  int dropCount = 0;
  QList<double> folderCpuTimes;
  QList<double> walkWaits;
  QList<double> filingWaits;
  for (int run = 0; run <= runs; ++run) {  // run 0 warms the caches and is not counted
    QProcess find;
    clock.restart();
    find.start(QStringLiteral("find"), {root, QStringLiteral("-type"), QStringLiteral("f")});
    find.waitForFinished(-1);
    const double findTime = clock.nsecsElapsed() / 1e9;
    findCount = static_cast<int>(find.readAllStandardOutput().count('\n'));

    form.JobList().Clear();
    QCoreApplication::processEvents();
    messages.AnswerNextPrompt(QStringLiteral("*"));
    picker.AnswerNext(root);
    clock.restart();
    const double cpuBefore = CpuSeconds();
    const Deafness deafness = Measure([addFolder] { addFolder->click(); });
    const double folderTime = clock.nsecsElapsed() / 1e9;
    const double folderCpuTime = CpuSeconds() - cpuBefore;
    folderCount = form.JobList().Count();

    form.JobList().Clear();
    QCoreApplication::processEvents();
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(root)});
    const QPoint at(20, 20);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &enter);
    clock.restart();
    QCoreApplication::sendEvent(viewport, &drop);
    const double dropTime = clock.nsecsElapsed() / 1e9;
    dropCount = form.JobList().Count();

    if (run > 0) {
      findTimes.append(findTime);
      folderTimes.append(folderTime);
      folderCpuTimes.append(folderCpuTime);
      walkWaits.append(deafness.duringWalk);
      filingWaits.append(deafness.atEnd);
      dropTimes.append(dropTime);
    }
  }
  QCoreApplication::processEvents();
  const auto [rssFilled, peakFilled] = Memory();

  std::printf("runs: %d (median; a warm-up run before them is not counted)\n", runs);
  std::printf("find -type f:               %7.3f s  %d files\n", Median(findTimes), findCount);
  std::printf("Add All File(s) In Folder:  %7.3f s  %d items (%.3f s of processor time)\n",
              Median(folderTimes), folderCount, Median(folderCpuTimes));
  std::printf(
      "  window events waited at most %.1f ms during the walk, then %.0f ms for the "
      "filing, which does not yield\n",
      Median(walkWaits) * 1000, Median(filingWaits) * 1000);
  std::printf("drop of the tree's folder:  %7.3f s  %d items\n", Median(dropTimes), dropCount);
  std::printf(
      "memory: %.1f MiB resident with the list empty, %.1f MiB with %d items "
      "(peak %.1f MiB)\n",
      rssEmpty, rssFilled, dropCount, std::max(peakEmpty, peakFilled));
  form.hide();
  // Far quicker than the temporary folder's own removal of 22,000 entries.
  QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), root});
  return folderCount == findCount && dropCount == findCount ? 0 : 1;
}

}  // namespace
}  // namespace tessaly

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int runs = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 3;
  return tessaly::Run(runs);
}
