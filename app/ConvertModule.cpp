// The command line's module, "tessaly convert": it maps no window libraries, and the
// office runtime only when the files are converted here.
#include "app/ModuleEntry.h"
#include "app/OfficePresets.h"
#include "cli/ConvertCommand.h"
#include "platform/SignalWatcher.h"

extern "C" int tessaly_module_main(int argc, char** argv) {
  // A write to an office that has just died must fail, not end the program with its list
  // or report.
  tessaly::SignalWatcher::IgnoreBrokenPipes();
  return tessaly::ConvertCommand(tessaly::OfficePresets::Converting()).Run(argc, argv);
}
