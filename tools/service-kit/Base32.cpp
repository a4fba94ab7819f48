/*
 * Converts bytes to Base32 text and back through a small bit buffer: Encode takes in 8 bits and
 * gives out 5 at a time, Decode the reverse.
 */
#include "tools/service-kit/Base32.h"

namespace velkorand::tools {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

int ValueOf(char c) {
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  const auto at = kAlphabet.find(c);
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

}  // namespace

std::string Base32::Encode(std::span<const std::uint8_t> bytes) {
  std::string text;
  std::uint32_t buffer = 0;
  int bits = 0;
  for (const std::uint8_t byte : bytes) {
    buffer = (buffer << 8) | byte;
    bits += 8;
    while (bits >= 5) {
      text += kAlphabet[(buffer >> (bits - 5)) & 31];
      bits -= 5;
    }
  }
  // The last 1 to 4 bits are filled with zeros on the right: the byte 0xFF gives 31 and then 28,
  // so "74".
  if (bits > 0) text += kAlphabet[(buffer << (5 - bits)) & 31];
  return text;
}

std::optional<std::vector<std::uint8_t>> Base32::Decode(std::string_view text) {
  while (!text.empty() && (text.back() == '=' || text.back() == ' ')) text.remove_suffix(1);
  std::vector<std::uint8_t> bytes;
  std::uint32_t buffer = 0;
  int bits = 0;
  for (const char c : text) {
    if (c == ' ') continue;
    const int value = ValueOf(c);
    if (value < 0) return std::nullopt;
    buffer = (buffer << 5) | static_cast<std::uint32_t>(value);
    bits += 5;
    if (bits >= 8) {
      bytes.push_back(static_cast<std::uint8_t>(buffer >> (bits - 8)));
      bits -= 8;
    }
    // Keeps only the bits not yet written, so that the final test sees just the left-over ones.
    buffer &= (1u << bits) - 1;
  }
  // Five or more spare bits mean a character that completes no byte, such as a lone "A".
  if (bits >= 5 || buffer != 0) return std::nullopt;
  return bytes;
}

}  // namespace velkorand::tools
