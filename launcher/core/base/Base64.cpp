#include "launcher/core/base/Base64.h"

#include <array>

namespace velkorand::launcher::core::base {
namespace {

// The value of each character of the standard alphabet, -1 for every other byte.
constexpr std::array<std::int8_t, 256> Values = [] {
  std::array<std::int8_t, 256> values{};
  values.fill(-1);
  constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < alphabet.size(); ++i) {
    values[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
  }
  return values;
}();

}  // namespace

std::optional<std::vector<std::uint8_t>> Base64::Decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
  std::vector<std::uint8_t> bytes(text.size() / 4 * 3 - padding);
  std::size_t out = 0;
  for (std::size_t at = 0; at < text.size(); at += 4) {
    const bool last = at + 4 == text.size();
    const std::size_t used = last ? 4 - padding : 4;
    std::uint32_t quad = 0;
    int bad = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      const int value = i < used ? Values[static_cast<unsigned char>(text[at + i])] : 0;
      bad |= value;
      quad = (quad << 6) | static_cast<std::uint32_t>(value & 0x3F);
    }
    if (bad < 0) return std::nullopt;
    bytes[out++] = static_cast<std::uint8_t>(quad >> 16);
    if (used > 2) bytes[out++] = static_cast<std::uint8_t>(quad >> 8);
    if (used > 3) bytes[out++] = static_cast<std::uint8_t>(quad);
  }
  return bytes;
}

}  // namespace velkorand::launcher::core::base
