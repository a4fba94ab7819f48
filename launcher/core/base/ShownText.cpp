/*
 * Copies text byte by byte and writes control bytes as escapes.
 */
#include "launcher/core/base/ShownText.h"

namespace velkorand::launcher::core::base {

std::string ShownText::Escaped(std::string_view text) {
  static constexpr char Hex[] = "0123456789ABCDEF";
  std::string shown;
  shown.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // The unsigned value keeps bytes from 0x80 up, as in UTF-8, out of the control range.
    if (byte >= 0x20 && byte != 0x7F) {
      shown += c;
      continue;
    }
    shown += "\\u00";
    shown += Hex[byte >> 4];
    shown += Hex[byte & 0x0F];
  }
  return shown;
}

std::string ShownText::Quoted(std::string_view text) { return "\"" + Escaped(text) + "\""; }

}  // namespace velkorand::launcher::core::base
