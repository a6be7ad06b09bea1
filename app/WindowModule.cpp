// The window's module: the launcher loads it when no verb is given.
#include "app/ModuleEntry.h"
#include "app/OfficePresets.h"
#include "platform/SignalWatcher.h"
#include "shell/WindowCommand.h"

extern "C" int tessaly_module_main(int argc, char** argv) {
  // A write to an office that has just died must fail, not end the program.
  tessaly::SignalWatcher::IgnoreBrokenPipes();
  return tessaly::WindowCommand(tessaly::OfficePresets::Window()).Run(argc, argv);
}
