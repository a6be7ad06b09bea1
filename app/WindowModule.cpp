// The window's module: the answers of the command line, or the main window with its real
// dependencies, then its start-up. The launcher loads it for anything but a verb.
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QStandardPaths>
#include <algorithm>
#include <cstdio>

#include "app/ModuleEntry.h"
#include "conversion/OfficeCheck.h"
#include "conversion/UnoOfficeFactory.h"
#include "core/ConversionLimits.h"
#include "core/ProductConfig.h"
#include "core/SettingsStore.h"
#include "platform/DataFolder.h"
#include "platform/SignalWatcher.h"
#include "shell/MainWindow.h"
#include "shell/ProgramArguments.h"
#include "shell/QtFolderPicker.h"
#include "shell/QtMessages.h"

namespace {

// Ended by SIGTERM and the like, the program says so in its status.
[[noreturn]] void EndProcessNow() {
  std::fflush(nullptr);
  ::_exit(tessaly::SignalWatcher::ExitStatusFor(tessaly::SignalWatcher::Pending()));
}

}  // namespace

extern "C" int tessaly_module_main(int argc, char** argv) {
  // A write to an office that has just died must fail, not end the program.
  tessaly::SignalWatcher::IgnoreBrokenPipes();

  // Read before any application object, so help, version and wrong usage need no display.
  QStringList rawArguments;
  for (int i = 1; i < argc; ++i) rawArguments.append(QString::fromLocal8Bit(argv[i]));
  const tessaly::ProgramArguments arguments(rawArguments);
  if (arguments.WhatToDo() != tessaly::ProgramArguments::Action::OpenWindow) {
    return arguments.Answer();
  }

  // Without a display Qt cannot start the window and would abort; say what to do instead.
  const bool platformNamed =
      qEnvironmentVariableIsSet("QT_QPA_PLATFORM") ||
      std::any_of(rawArguments.begin(), rawArguments.end(), [](const QString& argument) {
        return argument == QLatin1String("-platform") ||
               argument.startsWith(QLatin1String("-platform="));
      });
  if (!platformNamed && qEnvironmentVariableIsEmpty("DISPLAY") &&
      qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
    std::fputs(
        "tessaly: there is no display to show the window on. To convert without a window: "
        "tessaly convert [OPTION]... [PATH]... (tessaly convert --help says more).\n",
        stderr);
    return 1;
  }

  QApplication app(argc, argv);
  // The user's data (the copy of the samples) goes under this name; the desktop matches
  // the window to its entry and icon by the desktop file name.
  QCoreApplication::setApplicationName(tessaly::config::kProductName);
  QCoreApplication::setApplicationVersion(tessaly::config::kVersion);
  QGuiApplication::setDesktopFileName(tessaly::config::kDesktopId);
  tessaly::SettingsStore settings;
  tessaly::QtMessages messages;
  tessaly::QtFolderPicker folderPicker;
  // The window's one office gets its limits from the settings at every run.
  tessaly::UnoOfficeFactory offices(tessaly::OfficeLaunch::FromEnvironment(), {});
  const tessaly::DataFolder::Location data =
      tessaly::DataFolder::Locate(QCoreApplication::applicationFilePath());
  tessaly::MainWindow form({
      .messages = messages,
      .folderPicker = folderPicker,
      .settings = settings,
      .offices = offices,
      .startup = {.programFolder = data.folder,
                  .openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); }},
      .officeProbe = [](tessaly::OfficeControl& office) { return tessaly::ProbeOffice(office); },
      .endProgram = [] { EndProcessNow(); },
      .officeLimits = [&settings] { return tessaly::ConversionLimits::FromSettings(settings); },
      .samplesHome = tessaly::DataFolder::SamplesHome(
          data, QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)),
  });
  messages.SetParent(&form);
  folderPicker.SetParent(&form);
  // SIGTERM, SIGINT and SIGHUP close the window as its close button does, which stops the
  // office and takes its lock files and our staging folders away.
  tessaly::SignalWatcher endingSignals;
  QObject::connect(&endingSignals, &tessaly::SignalWatcher::Received, &form, &QWidget::close);
  form.Load();
  // Files handed over by a file manager's "Open with", or named on the command line.
  form.AddPaths(arguments.Paths());
  form.show();
  const int status = app.exec();
  return tessaly::SignalWatcher::Pending()
             ? tessaly::SignalWatcher::ExitStatusFor(tessaly::SignalWatcher::Pending())
             : status;
}
