#pragma once
// ASCII case: lower-casing and case-blind comparison of protocol text (header names, schemes,
// host names, tokens), where only A-Z fold and no locale may matter (Qt sets the C locale, and a
// locale's rules would fold other bytes of UTF-8 text). Pure functions, safe from any thread.
#include <string>
#include <string_view>

namespace velkorand::launcher::core::base {

class Ascii {
 public:
  static constexpr char Lower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
  // `text` with A-Z made a-z and every other byte kept.
  static std::string Lower(std::string_view text);
  // Whether the two are equal once A-Z are made a-z.
  static bool EqualsIgnoringCase(std::string_view a, std::string_view b) noexcept;
};

}  // namespace velkorand::launcher::core::base
