// Starts the program: the main window with its real dependencies, then its start-up.
#include "cli/ConvertCommand.h"
#include "office/UnoOffice.h"
#include "shell/MainWindow.h"
#include "shell/QtFolderPicker.h"
#include "shell/QtMessages.h"
#include "core/SettingsStore.h"

#include <QApplication>
#include <QCoreApplication>

#include <cstring>

int main(int argc, char** argv) {
  // "tessaly convert ..." converts from the command line, without any window.
  if (argc > 1 && std::strcmp(argv[1], "convert") == 0) {
    QCoreApplication app(argc, argv);
    return tessaly::RunConvertCommand(QCoreApplication::arguments().mid(2));
  }
  QApplication app(argc, argv);
  tessaly::UnoOffice office(tessaly::OfficeLaunch::FromEnvironment());
  tessaly::SettingsStore settings;
  tessaly::QtMessages messages;
  tessaly::QtFolderPicker folderPicker;
  tessaly::MainWindow form({.messages = messages,
                       .folderPicker = folderPicker,
                       .settings = settings,
                       .office = office});
  messages.SetParent(&form);
  folderPicker.SetParent(&form);
  form.Load();
  form.show();
  return app.exec();
}
