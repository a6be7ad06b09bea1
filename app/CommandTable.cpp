#include "app/CommandTable.h"

#include <cstring>

#include "app/OfficePresets.h"
#include "cli/ConvertCommand.h"
#include "service/ServeCommand.h"
#include "shell/WindowCommand.h"

namespace tessaly {

const std::vector<CommandTable::Verb>& CommandTable::Verbs() {
  static const std::vector<Verb> verbs = {
      {"", [] { return std::make_unique<WindowCommand>(OfficePresets::Window()); }},
      // Converts from the command line, without any window.
      {"convert", [] { return std::make_unique<ConvertCommand>(OfficePresets::Converting()); }},
      // Converts what is sent to it over HTTP, until it is told to end.
      {"serve", [] { return std::make_unique<ServeCommand>(OfficePresets::Converting()); }},
  };
  return verbs;
}

std::unique_ptr<Command> CommandTable::For(int argc, char** argv) {
  for (const Verb& verb : Verbs()) {
    if (argc > 1 && *verb.name != '\0' && std::strcmp(argv[1], verb.name) == 0) return verb.make();
  }
  return Verbs().front().make();
}

}  // namespace tessaly
