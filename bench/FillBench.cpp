// Fills the job list of the real main window, offscreen, from a tree of 20,000 files in
// 2,000 folders: once by "Add All File(s) In Folder" and once by dropping the tree's folder
// on the list, each against `find` over the same tree. Prints the times (wall and
// processor), the longest time the window's events waited during each command, and the
// memory of the process with the list filled.
//
//   tessaly_bench_fill [runs]      (default 3 runs of each; the tree lives in a temp folder)
#include <sys/resource.h>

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

#include "conversion/office-work/UnoOfficeFactory.h"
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

struct Waits {
  double beforeWalk = 0;  // from the command's start to the walk's first yield
  double fromWalk = 0;    // the longest wait from there to the command's end
};

// How long the window's events waited while `work` ran: a zero timer fires on every turn of
// the event loop, so the gaps between its shots (and from the last one to the end) are the
// times the window could not react. The first gap is the command's work before the walk
// (for the folder command: its prompt, its picker and the settings written to disk).
Waits LongestWaits(const std::function<void()>& work) {
  QElapsedTimer clock;
  qint64 last = 0;
  qint64 first = -1;
  qint64 longest = 0;
  QTimer turn;
  turn.setInterval(0);
  QObject::connect(&turn, &QTimer::timeout, [&] {
    const qint64 now = clock.nsecsElapsed();
    if (first < 0) {
      first = now;
    } else {
      longest = std::max(longest, now - last);
    }
    last = now;
  });
  turn.start();
  clock.start();
  work();
  const qint64 end = clock.nsecsElapsed();
  if (first < 0) return {end / 1e9, 0};
  return {first / 1e9, std::max(longest, end - last) / 1e9};
}

double CpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9;
}

// Processor time of the finished child processes so far.
double ChildCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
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
  UnoOfficeFactory offices(OfficeLaunch::FromEnvironment(), {});
  MainWindow form({.messages = messages,
                   .folderPicker = picker,
                   .settings = settings,
                   .offices = offices,
                   .startup = {.programFolder = dir.filePath(QStringLiteral("program")),
                               .random = [] { return 0.5; },
                               .openUrl = [](const QUrl&) {}},
                   .officeProbe = [](OfficeControl&) { return true; },
                   .endProgram = [] { std::abort(); },
                   .officeLimits = [] { return ConversionLimits(); }});
  form.Load();
  form.show();
  QCoreApplication::processEvents();
  auto* viewport = form.findChild<QTreeView*>(QStringLiteral("ListView1"))->viewport();
  auto* addFolder = form.findChild<QPushButton*>(QStringLiteral("PushButton4"));
  const auto [rssEmpty, peakEmpty] = Memory();

  QList<double> findTimes;
  QList<double> findCpuTimes;
  QList<double> folderTimes;
  QList<double> dropTimes;
  int findCount = 0;
  int folderCount = 0;
  int dropCount = 0;
  QList<double> folderCpuTimes;
  QList<double> dropCpuTimes;
  QList<double> folderWaits;
  QList<double> dropWaits;
  for (int run = 0; run <= runs; ++run) {  // run 0 warms the caches and is not counted
    QProcess find;
    const double findCpuBefore = ChildCpuSeconds();
    clock.restart();
    find.start(QStringLiteral("find"), {root, QStringLiteral("-type"), QStringLiteral("f")});
    find.waitForFinished(-1);
    const double findTime = clock.nsecsElapsed() / 1e9;
    const double findCpuTime = ChildCpuSeconds() - findCpuBefore;
    findCount = static_cast<int>(find.readAllStandardOutput().count('\n'));

    form.JobList().Clear();
    QCoreApplication::processEvents();
    messages.AnswerNextPrompt(QStringLiteral("*"));
    picker.AnswerNext(root);
    clock.restart();
    const double cpuBefore = CpuSeconds();
    const double folderWait = LongestWaits([addFolder] { addFolder->click(); }).fromWalk;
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
    const double dropCpuBefore = CpuSeconds();
    const double dropWait =
        LongestWaits([viewport, &drop] { QCoreApplication::sendEvent(viewport, &drop); }).fromWalk;
    const double dropTime = clock.nsecsElapsed() / 1e9;
    const double dropCpuTime = CpuSeconds() - dropCpuBefore;
    dropCount = form.JobList().Count();

    if (run > 0) {
      findTimes.append(findTime);
      findCpuTimes.append(findCpuTime);
      folderTimes.append(folderTime);
      folderCpuTimes.append(folderCpuTime);
      folderWaits.append(folderWait);
      dropTimes.append(dropTime);
      dropCpuTimes.append(dropCpuTime);
      dropWaits.append(dropWait);
    }
  }
  QCoreApplication::processEvents();
  const auto [rssFilled, peakFilled] = Memory();

  std::printf("runs: %d (median; a warm-up run before them is not counted)\n", runs);
  std::printf(
      "                             wall      processor  longest wait of the window's events "
      "from the walk's start\n");
  std::printf("find -type f:               %7.3f s  %7.3f s   %d files\n", Median(findTimes),
              Median(findCpuTimes), findCount);
  std::printf("Add All File(s) In Folder:  %7.3f s  %7.3f s   %5.1f ms  %d items\n",
              Median(folderTimes), Median(folderCpuTimes), Median(folderWaits) * 1000, folderCount);
  std::printf("drop of the tree's folder:  %7.3f s  %7.3f s   %5.1f ms  %d items\n",
              Median(dropTimes), Median(dropCpuTimes), Median(dropWaits) * 1000, dropCount);
  std::printf("longest wait of all runs:   %.1f ms\n",
              std::max(*std::max_element(folderWaits.begin(), folderWaits.end()),
                       *std::max_element(dropWaits.begin(), dropWaits.end())) *
                  1000);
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
