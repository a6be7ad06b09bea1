#include "shell/WindowCommand.h"

#include <unistd.h>

#include <QApplication>
#include <QDesktopServices>
#include <QStandardPaths>
#include <algorithm>
#include <cstdio>

#include "conversion/office-work/OfficeCheck.h"
#include "core/ConversionLimits.h"
#include "core/ProductConfig.h"
#include "core/SettingsStore.h"
#include "platform/DataFolder.h"
#include "platform/SignalWatcher.h"
#include "shell/MainWindow.h"
#include "shell/ProgramArguments.h"
#include "shell/QtFolderPicker.h"
#include "shell/QtMessages.h"

namespace tessaly {

namespace {

// Ended by SIGTERM and the like, the program says so in its status.
[[noreturn]] void EndProcessNow() {
  std::fflush(nullptr);
  ::_exit(SignalWatcher::ExitStatusFor(SignalWatcher::Pending()));
}

}  // namespace

int WindowCommand::Run(int& argc, char** argv) {
  // Read before any application object, so help, version and wrong usage need no display.
  QStringList rawArguments;
  for (int i = 1; i < argc; ++i) rawArguments.append(QString::fromLocal8Bit(argv[i]));
  const ProgramArguments arguments(rawArguments);
  if (arguments.WhatToDo() != ProgramArguments::Action::OpenWindow) {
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
  QCoreApplication::setApplicationName(config::kProductName);
  QCoreApplication::setApplicationVersion(config::kVersion);
  QGuiApplication::setDesktopFileName(config::kDesktopId);
  SettingsStore settings;
  QtMessages messages;
  QtFolderPicker folderPicker;
  // The window's one office gets its limits from the settings at every run.
  const std::unique_ptr<OfficeFactory> offices = m_offices({}, {});
  const DataFolder::Location data = DataFolder::Locate(QCoreApplication::applicationFilePath());
  MainWindow form({
      .messages = messages,
      .folderPicker = folderPicker,
      .settings = settings,
      .offices = *offices,
      .startup = {.programFolder = data.folder,
                  .openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); }},
      .officeProbe = [](OfficeControl& office) { return ProbeOffice(office); },
      .endProgram = [] { EndProcessNow(); },
      .officeLimits = [&settings] { return ConversionLimits::FromSettings(settings); },
      .samplesHome = DataFolder::SamplesHome(
          data, QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)),
  });
  messages.SetParent(&form);
  folderPicker.SetParent(&form);
  // SIGTERM, SIGINT and SIGHUP close the window as its close button does, which stops the
  // office and takes its lock files and our staging folders away.
  SignalWatcher endingSignals;
  QObject::connect(&endingSignals, &SignalWatcher::Received, &form, &QWidget::close);
  form.Load();
  // Files handed over by a file manager's "Open with", or named on the command line.
  form.AddPaths(arguments.Paths());
  form.show();
  const int status = app.exec();
  return SignalWatcher::Pending() ? SignalWatcher::ExitStatusFor(SignalWatcher::Pending()) : status;
}

}  // namespace tessaly
