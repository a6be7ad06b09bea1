// The program's entry. It links nothing but the C library and loads the module of the
// front end the command line asks for, so that "tessaly convert" and "tessaly serve" never
// map the window's libraries (Qt Widgets, X, GL, fonts), and "--version" and "--help"
// are answered before any module is loaded.
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>

#include "app/CommandTable.h"
#include "app/ModuleEntry.h"
#include "core/ProductBuild.h"
#include "core/ProgramHelp.h"

namespace {

int Answer(const char* text) {
  std::fputs(text, stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

// The module's file: where the package installs the modules (relative to the program's
// folder), else beside the program, as in the build tree.
bool FindModule(const char* module, char* path, size_t size) {
  char program[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", program, sizeof program - 1);
  if (length <= 0) return false;
  program[length] = '\0';
  char* slash = std::strrchr(program, '/');
  if (slash == nullptr) return false;
  *slash = '\0';
  const char* const folders[] = {TESSALY_MODULES_FROM_PROGRAM, "."};
  for (const char* folder : folders) {
    const int written = std::snprintf(path, size, "%s/%s/%s", program, folder, module);
    if (written > 0 && static_cast<size_t>(written) < size && ::access(path, R_OK) == 0) {
      return true;
    }
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  // Alone, these two need nothing loaded; their text is the window module's own.
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    return Answer("tessaly " TESSALY_VERSION "\n");
  }
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    return Answer(tessaly::kProgramHelp);
  }
  const char* module = tessaly::CommandTable::For(argc, argv).module;
  char path[PATH_MAX];
  if (!FindModule(module, path, sizeof path)) {
    std::fprintf(stderr, "tessaly: %s is missing beside the program or in %s; reinstall tessaly\n",
                 module, TESSALY_MODULES_FROM_PROGRAM);
    return 1;
  }
  // Global, so that a module it loads in turn (the offices') shares its symbols.
  void* handle = ::dlopen(path, RTLD_NOW | RTLD_GLOBAL);
  if (handle == nullptr) {
    std::fprintf(stderr, "tessaly: cannot load %s: %s\n", path, ::dlerror());
    return 1;
  }
  auto* entry = reinterpret_cast<tessaly::ModuleMain*>(::dlsym(handle, tessaly::kModuleMainName));
  if (entry == nullptr) {
    std::fprintf(stderr, "tessaly: %s has no entry: %s\n", path, ::dlerror());
    return 1;
  }
  return entry(argc, argv);
}
