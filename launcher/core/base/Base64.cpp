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
  if (text.empty()) return bytes;
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  std::uint8_t* out = bytes.data();
  // Every group but the last has four characters of the alphabet: no test per character but
  // one for the whole group (a byte outside the alphabet has the value -1).
  const std::size_t whole = text.size() - 4;
  for (std::size_t at = 0; at < whole; at += 4, out += 3) {
    const int a = Values[in[at]], b = Values[in[at + 1]], c = Values[in[at + 2]], d = Values[in[at + 3]];
    if ((a | b | c | d) < 0) return std::nullopt;
    const auto quad = static_cast<std::uint32_t>(a << 18 | b << 12 | c << 6 | d);
    out[0] = static_cast<std::uint8_t>(quad >> 16);
    out[1] = static_cast<std::uint8_t>(quad >> 8);
    out[2] = static_cast<std::uint8_t>(quad);
  }
  const std::size_t used = 4 - padding;
  std::uint32_t quad = 0;
  int bad = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    const int value = i < used ? Values[in[whole + i]] : 0;
    bad |= value;
    quad = (quad << 6) | static_cast<std::uint32_t>(value & 0x3F);
  }
  if (bad < 0) return std::nullopt;
  *out++ = static_cast<std::uint8_t>(quad >> 16);
  if (used > 2) *out++ = static_cast<std::uint8_t>(quad >> 8);
  if (used > 3) *out = static_cast<std::uint8_t>(quad);
  return bytes;
}

}  // namespace velkorand::launcher::core::base
