#include "launcher/core/platform/DynamicLibrary.h"

#include <dlfcn.h>

#include "launcher/core/platform/KeychainStandIn.h"

namespace velkorand::launcher::core::platform {

namespace {

class LoadedLibrary final : public DynamicLibrary {
 public:
  explicit LoadedLibrary(void* handle) : handle_(handle) {}
  ~LoadedLibrary() override { dlclose(handle_); }

 protected:
  void* Find(const std::string& name) const override { return dlsym(handle_, name.c_str()); }

 private:
  void* handle_;
};

class StandInLibrary final : public DynamicLibrary {
 public:
  explicit StandInLibrary(std::string path) : path_(std::move(path)) {}

 protected:
  void* Find(const std::string& name) const override { return KeychainStandIn::Instance().Symbol(path_, name); }

 private:
  std::string path_;
};

}  // namespace

std::shared_ptr<const DynamicLibrary> DynamicLibrary::Open(const std::string& path) {
#if !defined(__APPLE__)
  if (KeychainStandIn::Instance().Serves(path)) return std::make_shared<StandInLibrary>(path);
#endif
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) throw LibraryNotFoundException(path);
  return std::make_shared<LoadedLibrary>(handle);
}

void* DynamicLibrary::Symbol(const std::string& name) const {
  void* address = Find(name);
  if (address == nullptr) throw EntryPointNotFoundException(name);
  return address;
}

}  // namespace velkorand::launcher::core::platform
