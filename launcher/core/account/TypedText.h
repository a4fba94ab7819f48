#pragma once
// What the account flows do to the text a user typed before they look at it: trimming white space
// off an address or a recovery code, and compacting a digit code. Pure functions, safe from any
// thread.
#include <cstddef>
#include <string>
#include <string_view>

namespace velkorand::launcher::core::account {

class TypedText {
 public:
  // Unicode white space removed at both ends; everything between is kept byte for byte, broken
  // UTF-8 included.
  static std::string Trim(std::string_view text);
  // Every blank (U+0020) and hyphen (U+002D) removed, nothing else: a code pasted with a tab or
  // any other character in it must fail the digit check rather than pass after a silent fix.
  static std::string Compact(std::string_view text);
  // Exactly `count` characters, each an ASCII digit 0 to 9.
  static bool IsDigits(std::string_view text, std::size_t count) noexcept;
};

}  // namespace velkorand::launcher::core::account
