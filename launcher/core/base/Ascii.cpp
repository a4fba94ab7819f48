/*
 * Folds text byte by byte through the single-character Lower, for copies and comparisons alike.
 */
#include "launcher/core/base/Ascii.h"

#include <algorithm>

namespace velkorand::launcher::core::base {

std::string Ascii::Lower(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) c = Lower(c);
  return lowered;
}

bool Ascii::EqualsIgnoringCase(std::string_view a, std::string_view b) noexcept {
  // Sizes go first, as this std::equal reads b to a's length.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

}  // namespace velkorand::launcher::core::base
