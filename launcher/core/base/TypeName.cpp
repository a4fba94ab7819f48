#include "launcher/core/base/TypeName.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <string_view>
#include <typeinfo>

namespace velkorand::launcher::core::base {

std::string TypeName::Demangle(const char* mangled) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> readable(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
  std::string text = status == 0 && readable ? readable.get() : mangled;
  // std::throw_with_nested wraps the thrown type; the reader wants the type that was thrown.
  constexpr std::string_view wrapper = "std::_Nested_exception<";
  if (text.size() > wrapper.size() && text.compare(0, wrapper.size(), wrapper) == 0 && text.back() == '>') {
    text = text.substr(wrapper.size(), text.size() - wrapper.size() - 1);
  }
  return text;
}

std::string TypeName::Current() {
  const std::type_info* type = abi::__cxa_current_exception_type();
  return type ? Demangle(type->name()) : "unknown exception";
}

std::string TypeName::CurrentShort() {
  std::string full = Current();
  // Only the last name counts; template arguments (after "<") never hold the cut.
  const std::size_t open = full.find('<');
  const std::size_t cut = full.rfind("::", open);
  return cut == std::string::npos ? full : full.substr(cut + 2);
}

}  // namespace velkorand::launcher::core::base
