// What the launcher calls in a front end's module, and what a module that starts offices
// calls in the offices' module.
#pragma once

namespace tessaly {

/// A front end's entry, given the program's whole command line; returns the exit status.
using ModuleMain = int(int argc, char** argv);
inline constexpr char kModuleMainName[] = "tessaly_module_main";

}  // namespace tessaly
