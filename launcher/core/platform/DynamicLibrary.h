#pragma once
// A shared library opened by its path, whose exported symbols are looked up by name (dlopen and
// dlsym). Callers that bind a framework by name take an Opener, so that a machine without the
// framework can be handed another implementation of it. The library stays loaded while a handle
// to it lives. Any thread may open and look up.
#include <functional>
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
  using Opener = std::function<std::shared_ptr<const DynamicLibrary>(const std::string& path)>;

  virtual ~DynamicLibrary() = default;

  // Throws LibraryNotFoundException when nothing can be loaded from the path.
  static std::shared_ptr<const DynamicLibrary> Open(const std::string& path);

  // The address of the exported symbol; throws EntryPointNotFoundException when there is none.
  void* Symbol(const std::string& name) const;

 protected:
  virtual void* Find(const std::string& name) const = 0;
};

}  // namespace velkorand::launcher::core::platform
