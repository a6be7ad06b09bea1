#include "app/CommandTable.h"

#include <cstring>

namespace tessaly {

namespace {

constexpr CommandTable::Verb kVerbs[] = {
    // The window (WindowModule.cpp).
    {"", "tessaly-window.so"},
    // Converts from the command line, without any window (ConvertModule.cpp).
    {"convert", "tessaly-convert.so"},
    // Converts what is sent to it over HTTP, until it is told to end (ServeModule.cpp).
    {"serve", "tessaly-serve.so"},
};

}  // namespace

const CommandTable::Verb& CommandTable::For(int argc, char** argv) {
  for (const Verb& verb : kVerbs) {
    if (argc > 1 && *verb.name != '\0' && std::strcmp(argv[1], verb.name) == 0) return verb;
  }
  return kVerbs[0];
}

}  // namespace tessaly
