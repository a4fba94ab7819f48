/*
 * Looks up each half of a byte in a digit table, so 0x0F becomes "0f", leading zero included.
 */
#include "launcher/core/base/Hex.h"

namespace velkorand::launcher::core::base {

std::string Hex::Lower(std::span<const std::uint8_t> bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const std::uint8_t byte : bytes) {
    text += digits[byte >> 4];
    text += digits[byte & 0xF];
  }
  return text;
}

}  // namespace velkorand::launcher::core::base
