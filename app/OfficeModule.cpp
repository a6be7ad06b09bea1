/*
 * Loads the offices' module at run time from the folder of the module holding this code, and turns
 * its maker into factories of real offices. The maker is looked up once, on the first MakeOffices
 * call, and kept in a function-local static; any failure to find, load or look it up ends the
 * process with status 3.
 */
#include "app/OfficeModule.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace tessaly {

namespace {

constexpr int kNoOfficeStatus = 3;
constexpr char kOfficesModule[] = "tessaly-offices.so";

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "tessaly: %s; reinstall tessaly\n", what.c_str());
  // _Exit runs no exit handlers and flushes no streams, so every stream is flushed first.
  std::fflush(nullptr);
  std::_Exit(kNoOfficeStatus);
}

// Loaded once; it stays for the rest of the process, as the offices it made live on.
OfficesMaker* LoadMaker() {
  Dl_info self{};
  if (::dladdr(reinterpret_cast<void*>(&LoadMaker), &self) == 0 || self.dli_fname == nullptr) {
    Fail("cannot tell where the program's modules are");
  }
  std::string path = self.dli_fname;
  path = path.substr(0, path.find_last_of('/') + 1) + kOfficesModule;
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL);
  if (handle == nullptr) Fail("cannot load " + path + ": " + ::dlerror());
  auto* maker = reinterpret_cast<OfficesMaker*>(::dlsym(handle, kOfficesMakerName));
  if (maker == nullptr) Fail(path + " has no " + kOfficesMakerName);
  return maker;
}

}  // namespace

std::unique_ptr<OfficeFactory> OfficeModule::MakeOffices(const OfficeLaunch& launch,
                                                         const ConversionLimits& limits) {
  static OfficesMaker* const maker = LoadMaker();
  return std::unique_ptr<OfficeFactory>(maker(launch, limits));
}

}  // namespace tessaly
