// What the launcher calls in a front end's module.
#pragma once

namespace tessaly {

/// A front end's entry, given the program's whole command line (the program's name, the
/// verb and what follows); it runs the verb's command object and returns the exit status.
using ModuleMain = int(int argc, char** argv);
inline constexpr char kModuleMainName[] = "tessaly_module_main";

}  // namespace tessaly
