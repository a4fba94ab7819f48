/*
 * Turns the exception being handled into a readable type name for logs. The C++ runtime supplies
 * its mangled name, Demangle makes that legible, and ShortTypeName then cuts the qualifiers off
 * for the short form. Outside a catch block there is no current type, and the text is "unknown
 * exception".
 */
#include "launcher/core/base/ExceptionType.h"

#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <typeinfo>

namespace velkorand::launcher::core::base {
namespace {

std::string Demangle(const char* name) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> readable(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
  // A name that can't be demangled is kept in its mangled form.
  std::string text = status == 0 && readable ? readable.get() : name;
  // std::throw_with_nested wraps the thrown type; the reader wants the type that was thrown.
  constexpr std::string_view wrapper = "std::_Nested_exception<";
  if (text.size() > wrapper.size() && text.compare(0, wrapper.size(), wrapper) == 0 && text.back() == '>') {
    text = text.substr(wrapper.size(), text.size() - wrapper.size() - 1);
  }
  return text;
}

}  // namespace

std::string CurrentExceptionType() {
  const std::type_info* type = abi::__cxa_current_exception_type();
  return type ? Demangle(type->name()) : "unknown exception";
}

std::string CurrentExceptionShortType() { return ShortTypeName(CurrentExceptionType()); }

std::string ShortTypeName(std::string_view qualified) {
  // The last "::" outside template brackets starts the short name.
  int depth = 0;
  // Stays 0 for an unqualified name, which comes back whole; "a::B<c::D>" gives 3, hence
  // "B<c::D>".
  std::size_t start = 0;
  for (std::size_t i = 0; i < qualified.size(); ++i) {
    const char c = qualified[i];
    if (c == '<') ++depth;
    if (c == '>') --depth;
    if (depth == 0 && c == ':' && i + 1 < qualified.size() && qualified[i + 1] == ':') start = i + 2;
  }
  return std::string(qualified.substr(start));
}

}  // namespace velkorand::launcher::core::base
