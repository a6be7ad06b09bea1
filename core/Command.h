#pragma once

namespace tessaly {

/// One verb of the program, `tessaly VERB [OPTION]...` (the window: no verb), with its
/// options declared once as its members and its help made from them. The table in app/
/// lists the verbs; main hands the one named the whole command line.
class Command {
 public:
  virtual ~Command() = default;

  /// Runs with the program's command line as main got it (the program's name, the verb
  /// and what follows), which an application object may take and change. Returns the exit
  /// status.
  virtual int Run(int& argc, char** argv) = 0;
};

}  // namespace tessaly
