#pragma once

namespace tessaly {

/// The program's verbs and the module that runs each, which the launcher loads: it knows
/// no more of a command than this. A new front end is its folder, its module's entry here
/// in app/ and its row in the table.
class CommandTable {
 public:
  struct Verb {
    /// What follows the program's name ("convert"); empty for the window, which runs when
    /// no verb is given.
    const char* name;
    /// The module's file, beside the program or in its modules' folder.
    const char* module;
  };

  /// The verb the command line names by its first argument, else the window's.
  static const Verb& For(int argc, char** argv);
};

}  // namespace tessaly
