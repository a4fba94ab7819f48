/*
 * Compares text byte by byte after folding A to Z, so the result doesn't depend on the locale. The
 * prefix and substring tests both reduce to the equality test on a slice.
 */
#include "launcher/core/packaging/OrdinalText.h"

namespace velkorand::launcher::core::packaging {

namespace {

char Lower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool OrdinalText::EqualsIgnoringCase(std::string_view a, std::string_view b) noexcept {
  // Equal sizes also keep b[i] in range below.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

bool OrdinalText::StartsWithIgnoringCase(std::string_view text, std::string_view prefix) noexcept {
  return text.size() >= prefix.size() && EqualsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

bool OrdinalText::ContainsIgnoringCase(std::string_view text, std::string_view part) noexcept {
  if (part.size() > text.size()) return false;
  // For 5 characters of text and a part of 2, i runs from 0 to 3. An empty part matches at once,
  // even in empty text.
  for (std::size_t i = 0; i + part.size() <= text.size(); ++i) {
    if (EqualsIgnoringCase(text.substr(i, part.size()), part)) return true;
  }
  return false;
}

}  // namespace velkorand::launcher::core::packaging
