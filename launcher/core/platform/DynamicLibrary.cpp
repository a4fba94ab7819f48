/*
 * Opens a library with dlopen and hands it out as a shared object whose destructor calls dlclose.
 * An address from Symbol must therefore not be used after the last handle is gone.
 */
#include "launcher/core/platform/DynamicLibrary.h"

#include <dlfcn.h>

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

}  // namespace

std::shared_ptr<const DynamicLibrary> DynamicLibrary::Open(const std::string& path) {
  // RTLD_NOW binds undefined functions right away, so an unresolved one fails here and not at a
  // later call. RTLD_LOCAL keeps the exports from resolving symbols of libraries loaded later.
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
