// Starts the program: the main window with its real dependencies, then its start-up.
#include "conversion/ConvertCommand.h"
#include "platform/UnoOffice.h"
#include "shell/Form1.h"
#include "shell/QtFolderPicker.h"
#include "shell/QtMessages.h"
#include "shell/core/SettingsStore.h"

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
  tessaly::Form1 form({.messages = messages,
                       .folderPicker = folderPicker,
                       .settings = settings,
                       .office = office});
  messages.SetParent(&form);
  folderPicker.SetParent(&form);
  form.Form_Load();
  form.show();
  return app.exec();
}
