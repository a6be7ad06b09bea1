// Starts the program: the command its first argument names (convert, serve), else the
// window.
#include "app/CommandTable.h"
#include "platform/SignalWatcher.h"

int main(int argc, char** argv) {
  // A write to an office that has just died must fail, not end the program with its list
  // or report.
  tessaly::SignalWatcher::IgnoreBrokenPipes();
  return tessaly::CommandTable::For(argc, argv)->Run(argc, argv);
}
