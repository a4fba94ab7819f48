#pragma once
// A shared library opened by its path, whose exported symbols are looked up by name. On macOS it
// is dlopen/dlsym; elsewhere the Apple frameworks that the keychain store opens are answered by
// our in-process stand-in (KeychainStandIn), and any other path goes to dlopen. The library stays
// loaded while a handle to it lives. Any thread may open and look up.
#include <memory>
#include <stdexcept>
#include <string>

namespace velkorand::launcher::core::platform {

// A library that can't be loaded from its path.
class LibraryNotFoundException : public std::runtime_error {
 public:
  explicit LibraryNotFoundException(const std::string& path)
      : std::runtime_error("can't load the library " + path) {}
  static constexpr const char* TypeName() { return "LibraryNotFoundException"; }
};

// A symbol that a loaded library doesn't export.
class EntryPointNotFoundException : public std::runtime_error {
 public:
  explicit EntryPointNotFoundException(const std::string& name)
      : std::runtime_error("the library exports no " + name) {}
  static constexpr const char* TypeName() { return "EntryPointNotFoundException"; }
};

class DynamicLibrary {
 public:
  virtual ~DynamicLibrary() = default;

  // Throws LibraryNotFoundException when nothing can be loaded from the path.
  static std::shared_ptr<const DynamicLibrary> Open(const std::string& path);

  // The address of the exported symbol; throws EntryPointNotFoundException when there is none.
  void* Symbol(const std::string& name) const;

 protected:
  virtual void* Find(const std::string& name) const = 0;
};

}  // namespace velkorand::launcher::core::platform
