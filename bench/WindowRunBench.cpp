// Times the window's own run: the real main window under a private X server with a visible
// office, the files listed, "Start Converting To HTML" pressed, seconds per file until
// "Done.". The office is started by the window's start-up check, before the timing.
//
//   tessaly_bench_window FOLDER [COUNT]   (default: the first 20 .ods files of FOLDER)
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <cstdio>

#include "conversion/office-work/OfficeCheck.h"
#include "conversion/office-work/UnoOfficeFactory.h"
#include "shell/MainWindow.h"
#include "tests/support/ScriptedFolderPicker.h"
#include "tests/support/ScriptedMessages.h"
#include "tests/support/XvfbServer.h"

namespace tessaly {
namespace {

int Run(const QString& folder, int count) {
  QStringList sources;
  for (const QString& name :
       QDir(folder).entryList({QStringLiteral("*.ods")}, QDir::Files, QDir::Name)) {
    if (sources.size() == count) break;
    sources << QDir(folder).filePath(name);
  }
  QTemporaryDir dir;
  const QString out = dir.filePath(QStringLiteral("out"));
  if (sources.isEmpty() || !dir.isValid() || !QDir().mkpath(out)) {
    std::fprintf(stderr, "bench: no .ods files in %s, or no temporary folder\n",
                 qPrintable(folder));
    return 1;
  }

  SettingsStore settings(dir.filePath(QStringLiteral("settings.ini")));
  ScriptedMessages messages;
  ScriptedFolderPicker picker;
  OfficeLaunch launch;
  launch.headless = false;
  UnoOfficeFactory offices(launch, {});
  MainWindow form(
      {.messages = messages,
       .folderPicker = picker,
       .settings = settings,
       .offices = offices,
       .startup = {.programFolder = dir.filePath(QStringLiteral("program")),
                   .random = [] { return 0.5; },
                   .openUrl = [](const QUrl&) {}},
       .officeProbe = [](OfficeControl& office) { return ProbeOffice(office); },
       .endProgram = [] { std::abort(); },
       .officeLimits = [&settings] { return ConversionLimits::FromSettings(settings); }});
  form.Load();
  form.show();
  for (const QString& source : sources) form.JobList().AddJobFile(source);
  form.findChild<QRadioButton*>(QStringLiteral("Option1"))->click();
  form.SetOutputFolderText(out);
  QCoreApplication::processEvents();

  QElapsedTimer clock;
  clock.start();
  form.findChild<QPushButton*>(QStringLiteral("PushButton2"))->click();
  // The run goes on its own thread; the window's thread answers it meanwhile.
  while (form.RunGoesOn()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  const double seconds = clock.nsecsElapsed() / 1e9;

  const int written = static_cast<int>(QDir(out).entryList({QStringLiteral("*.html")}).size());
  const bool done =
      !messages.Shown().isEmpty() && messages.Shown().last().text == QLatin1String("Done.");
  std::printf("window run: %d files in %.2f s, %.2f s per file (%d written%s)\n",
              static_cast<int>(sources.size()), seconds, seconds / sources.size(), written,
              done ? "" : ", no \"Done.\"");
  form.hide();
  form.CancelAndShutDown();
  return written == sources.size() && done ? 0 : 1;
}

}  // namespace
}  // namespace tessaly

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "Usage: tessaly_bench_window FOLDER [COUNT]\n");
    return 2;
  }
  // Real windows, for the office's document windows and ours alike.
  qputenv("QT_QPA_PLATFORM", "xcb");
  QString error;
  if (tessaly::XvfbServer::EnsureDisplay(&error).isEmpty()) {
    std::fprintf(stderr, "No X display: %s\n", qPrintable(error));
    return 1;
  }
  QApplication app(argc, argv);
  return tessaly::Run(QString::fromLocal8Bit(argv[1]), argc > 2 ? std::max(1, atoi(argv[2])) : 20);
}
