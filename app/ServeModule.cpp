// The service's module, "tessaly serve": it maps no window libraries, and the office
// runtime only when it starts its offices.
#include "app/ModuleEntry.h"
#include "app/OfficePresets.h"
#include "platform/SignalWatcher.h"
#include "service/ServeCommand.h"

extern "C" int tessaly_module_main(int argc, char** argv) {
  // A write to an office that has just died must fail, not end the service.
  tessaly::SignalWatcher::IgnoreBrokenPipes();
  return tessaly::ServeCommand(tessaly::OfficePresets::Converting()).Run(argc, argv);
}
