#pragma once
// Names the type of the exception being handled, for log lines that name a failure by its type
// rather than by its message (a message may carry outside text). Call inside a catch block.
// Pure functions, safe from any thread.
#include <string>
#include <string_view>

namespace velkorand::launcher::core::base {

// The demangled, namespace-qualified type: "velkorand::launcher::core::base::IoError".
std::string CurrentExceptionType();

// The type without its namespaces or enclosing classes: "IoError", "bad_alloc".
std::string CurrentExceptionShortType();

// The last name of a qualified type name; template arguments are kept whole.
std::string ShortTypeName(std::string_view qualified);

}  // namespace velkorand::launcher::core::base
