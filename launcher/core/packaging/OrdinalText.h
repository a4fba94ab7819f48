#pragma once
// Ordinal comparisons of paths that ignore the case of ASCII letters, as the macOS file system
// does for the names the launcher compares. Pure functions; any thread.
#include <string_view>

namespace velkorand::launcher::core::packaging {

class OrdinalText {
 public:
  static bool EqualsIgnoringCase(std::string_view a, std::string_view b) noexcept;
  static bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) noexcept;
  static bool ContainsIgnoringCase(std::string_view text, std::string_view part) noexcept;
};

}  // namespace velkorand::launcher::core::packaging
