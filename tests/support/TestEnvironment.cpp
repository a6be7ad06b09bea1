#include "tests/support/TestEnvironment.h"

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>

namespace tessaly {

namespace {

std::string BuildDir() {
  const char* given = std::getenv("TESSALY_BUILD_DIR");
  return given && *given ? given : TESSALY_DEFAULT_BUILD_DIR;
}

// Only the C library here: this also runs before any static object is made.
void UseFolder(const char* variable, const std::string& path) {
  for (size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    ::mkdir(path.substr(0, slash).c_str(), 0700);
  }
  ::mkdir(path.c_str(), 0700);
  ::setenv(variable, path.c_str(), 1);
}

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
  ::remove(path);
  return 0;
}

std::string& RuntimeFolder() {
  static std::string folder;
  return folder;
}

void RemoveRuntimeFolder() {
  if (!RuntimeFolder().empty())
    ::nftw(RuntimeFolder().c_str(), &RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

// Before every static object of the test program, some of which ask for the desktop
// or the cache folder when they are made.
__attribute__((constructor(101))) void PrepareBeforeStaticObjects() { PrepareTestProcess(); }

}  // namespace

QString TestHome() {
  return QFile::decodeName(QByteArray::fromStdString(BuildDir() + "/test-home"));
}

void PrepareTestProcess() {
  const std::string build = BuildDir();
  ::setenv("TESSALY_BUILD_DIR", build.c_str(), 1);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, nullptr);

  const std::string home = build + "/test-home";
  UseFolder("HOME", home);
  UseFolder("XDG_CACHE_HOME", home + "/.cache");
  UseFolder("XDG_CONFIG_HOME", home + "/.config");
  UseFolder("XDG_DATA_HOME", home + "/.local/share");
  UseFolder("XDG_STATE_HOME", home + "/.local/state");
  // One of this process's own, so that a service another test left running on its
  // default socket is never found by a command this test runs.
  if (RuntimeFolder().empty()) {
    RuntimeFolder() = home + "/.runtime/" + std::to_string(::getpid());
    std::atexit(&RemoveRuntimeFolder);
  }
  UseFolder("XDG_RUNTIME_DIR", RuntimeFolder());
  // A developer's own choice of profile folder is no place for test offices.
  ::unsetenv("TESSALY_OFFICE_PROFILES");
  // Windows and offices never reach the user's desktop: a test that needs a display
  // starts its own X server (XvfbServer::EnsureDisplay).
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
}

}  // namespace tessaly
