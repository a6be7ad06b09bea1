// The command line's module: "tessaly convert". It maps no window libraries, and the
// office runtime only when the files are converted here.
#include <QCoreApplication>

#include "app/ModuleEntry.h"
#include "app/OfficeModule.h"
#include "cli/ConvertCommand.h"
#include "platform/NativePath.h"
#include "platform/SignalWatcher.h"

extern "C" int tessaly_module_main(int argc, char** argv) {
  // A write to an office that has just died must fail, not end the program with its list
  // or report.
  tessaly::SignalWatcher::IgnoreBrokenPipes();
  QCoreApplication app(argc, argv);
  // Paths keep their bytes, which Qt's own reading of the arguments would replace where
  // they are no UTF-8.
  QStringList arguments;
  for (int i = 2; i < argc; ++i) arguments.append(tessaly::NativePath::Decode(argv[i]));
  return tessaly::RunConvertCommand(arguments, &tessaly::OfficeModule::MakeOffices);
}
