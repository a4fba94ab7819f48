/*
 * Wraps utf8proc so that text cleaning can work on whole code points: Scalars decodes a text, the
 * three tests classify each value, and Append encodes the kept ones back to UTF-8.
 */
#include "launcher/core/account/AccountText.h"

#include <utf8proc.h>

namespace velkorand::launcher::core::account {

std::vector<char32_t> AccountText::Scalars(std::string_view text) {
  std::vector<char32_t> scalars;
  // Each scalar uses at least one byte, so the byte count is enough room and the loop never
  // reallocates.
  scalars.reserve(text.size());
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  auto left = static_cast<utf8proc_ssize_t>(text.size());
  while (left > 0) {
    utf8proc_int32_t scalar = 0;
    const utf8proc_ssize_t used = utf8proc_iterate(bytes, left, &scalar);
    // Stepping on by a single byte guarantees progress and picks up again at the next valid
    // character. A three-byte character cut off after two bytes therefore gives two U+FFFD, not
    // one.
    if (used <= 0) {
      scalars.push_back(U'\uFFFD');
      ++bytes;
      --left;
      continue;
    }
    scalars.push_back(static_cast<char32_t>(scalar));
    bytes += used;
    left -= used;
  }
  return scalars;
}

// Four bytes hold the longest UTF-8 form. Above U+10FFFF the encoder returns length 0 and nothing
// is added.
void AccountText::Append(std::string& out, char32_t scalar) {
  utf8proc_uint8_t buffer[4];
  const utf8proc_ssize_t length = utf8proc_encode_char(static_cast<utf8proc_int32_t>(scalar), buffer);
  out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(length));
}

bool AccountText::IsControl(char32_t scalar) noexcept {
  return scalar <= 0x1F || (scalar >= 0x7F && scalar <= 0x9F);
}

bool AccountText::IsWhiteSpace(char32_t scalar) noexcept {
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(scalar))) {
    case UTF8PROC_CATEGORY_ZS:
    case UTF8PROC_CATEGORY_ZL:
    case UTF8PROC_CATEGORY_ZP: return true;
    // Tab to carriage return and U+0085 have the control category, so the cases above miss them.
    // IsControl is true for them as well, which makes the order of the two tests matter to a
    // caller.
    default: return (scalar >= 0x09 && scalar <= 0x0D) || scalar == 0x85;
  }
}

bool AccountText::IsFormatOrSeparator(char32_t scalar) noexcept {
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(scalar))) {
    case UTF8PROC_CATEGORY_CF:
    case UTF8PROC_CATEGORY_ZL:
    case UTF8PROC_CATEGORY_ZP: return true;
    default: return false;
  }
}

}  // namespace velkorand::launcher::core::account
