#pragma once
// Code-point level helpers for the text the log handles: repairing invalid UTF-8 and the Unicode
// character classes that the redaction scans and the log tail rely on. Pure functions, safe from
// any thread.
#include <cstddef>
#include <string>
#include <string_view>

namespace velkorand::launcher::core::logs {

class LogText {
 public:
  // The bytes with every maximal invalid UTF-8 subsequence replaced by U+FFFD, so that a cut or
  // corrupted character never reaches a file or a pattern as raw bytes.
  static std::string Repair(std::string_view bytes);

  // Unicode White_Space (the tab to carriage-return controls, U+0085, and the space separators,
  // the no-break space among them).
  static bool IsWhiteSpace(char32_t c) noexcept;

  // Letters, non-spacing marks, decimal digits and connector punctuation: what a word boundary
  // separates from everything else.
  static bool IsWordChar(char32_t c) noexcept;

  // The code point that starts at `pos` and its length in bytes. Text is expected to be valid
  // UTF-8; a stray byte reads as U+FFFD of length 1.
  static char32_t At(std::string_view text, std::size_t pos, std::size_t* length = nullptr) noexcept;

  // The code point that ends just before `pos` (pos > 0).
  static char32_t Before(std::string_view text, std::size_t pos) noexcept;
};

}  // namespace velkorand::launcher::core::logs
