#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "core/Command.h"

namespace tessaly {

/// The program's verbs, each made only when it runs. A new front end is its folder and its
/// row here.
class CommandTable {
 public:
  struct Verb {
    /// What follows the program's name ("convert"); empty for the window, which runs when
    /// no verb is given.
    const char* name;
    std::function<std::unique_ptr<Command>()> make;
  };

  static const std::vector<Verb>& Verbs();
  /// The command the command line names by its first argument, else the window.
  static std::unique_ptr<Command> For(int argc, char** argv);
};

}  // namespace tessaly
