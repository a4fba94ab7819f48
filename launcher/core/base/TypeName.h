#pragma once
// Readable names of exception types, for log lines and for the reasons set into user texts (an
// error is named by its type, never by its message). Pure functions, safe from any thread.
#include <string>

namespace velkorand::launcher::core::base {

class TypeName {
 public:
  // The demangled name of a mangled type name, without the wrapper std::throw_with_nested adds.
  static std::string Demangle(const char* mangled);
  // The full name of the exception being handled; call inside a catch block.
  static std::string Current();
  // The same without its namespaces and classes ("IoError" for velkorand::…::base::IoError).
  static std::string CurrentShort();
};

}  // namespace velkorand::launcher::core::base
