/*
 * Looks for a byte-order mark, then either copies the bytes as they are or pairs them into UTF-16
 * units for conversion, returning an owned string.
 */
#include "launcher/core/hud/ThemeText.h"

#include "launcher/core/base/Utf8.h"

namespace velkorand::launcher::core::hud {

std::string ThemeText::Decode(std::span<const std::uint8_t> bytes) {
  const auto starts = [&](std::initializer_list<std::uint8_t> mark) {
    return bytes.size() >= mark.size() && std::equal(mark.begin(), mark.end(), bytes.begin());
  };
  if (starts({0xEF, 0xBB, 0xBF})) bytes = bytes.subspan(3);
  const bool little = starts({0xFF, 0xFE});
  const bool big = starts({0xFE, 0xFF});
  if (!little && !big) return std::string(bytes.begin(), bytes.end());

  std::u16string units;
  // Skips the two-byte mark; an odd last byte is dropped, so five bytes give one unit, from bytes
  // 2 and 3.
  for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
    const auto first = static_cast<char16_t>(bytes[i]);
    const auto second = static_cast<char16_t>(bytes[i + 1]);
    units.push_back(little ? static_cast<char16_t>(first | (second << 8)) : static_cast<char16_t>((first << 8) | second));
  }
  return base::Utf8OfUtf16(units);
}

}  // namespace velkorand::launcher::core::hud
