// The service's module: "tessaly serve". It maps no window libraries, and the office
// runtime only when it starts its offices.
#include <QCoreApplication>

#include "app/ModuleEntry.h"
#include "app/OfficeModule.h"
#include "platform/SignalWatcher.h"
#include "service/ServeCommand.h"

extern "C" int tessaly_module_main(int argc, char** argv) {
  // A write to an office that has just died must fail, not end the service.
  tessaly::SignalWatcher::IgnoreBrokenPipes();
  QCoreApplication app(argc, argv);
  return tessaly::RunServeCommand(QCoreApplication::arguments().mid(2),
                                  &tessaly::OfficeModule::MakeOffices);
}
