/*
 * Finds the first and the last scalar that isn't white space in one forward pass and copies the
 * bytes from one to the other; a broken byte counts as text.
 */
#include "launcher/core/account/TrimmedText.h"

#include <utf8proc.h>

#include "launcher/core/account/AccountText.h"

namespace velkorand::launcher::core::account {

std::string TrimmedText::Of(std::string_view text) {
  // Byte positions, so that what lies between the ends stays exactly as it was typed.
  std::size_t begin = text.size();
  std::size_t end = 0;
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  for (std::size_t at = 0; at < text.size();) {
    utf8proc_int32_t scalar = 0;
    const utf8proc_ssize_t used =
        utf8proc_iterate(bytes + at, static_cast<utf8proc_ssize_t>(text.size() - at), &scalar);
    const std::size_t length = used > 0 ? static_cast<std::size_t>(used) : 1;
    if (used <= 0 || !AccountText::IsWhiteSpace(static_cast<char32_t>(scalar))) {
      // A begin still at the size means nothing was kept yet: " a b " gives begin 1 and end 4.
      if (begin == text.size()) begin = at;
      end = at + length;
    }
    at += length;
  }
  return begin < end ? std::string(text.substr(begin, end - begin)) : std::string();
}

}  // namespace velkorand::launcher::core::account
