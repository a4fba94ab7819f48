/*
 * Writes Base64 in two alphabets through one shared encoder, EncodeWith, and reads the URL-safe
 * form back. The public Encode and EncodeUrl differ only in alphabet and padding, and text is
 * viewed as bytes without a copy.
 */
#include "tools/service-kit/Base64Text.h"

namespace velkorand::tools {
namespace {

constexpr std::string_view kStandard = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kUrl = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string EncodeWith(std::span<const std::uint8_t> bytes, std::string_view alphabet, bool pad) {
  std::string text;
  for (std::size_t at = 0; at < bytes.size(); at += 3) {
    const std::size_t left = bytes.size() - at;
    // Missing bytes of the last group stay zero: "M" (0x4D) gives 19 and 16, so "TQ==" padded or
    // "TQ" without padding.
    std::uint32_t triple = static_cast<std::uint32_t>(bytes[at]) << 16;
    if (left > 1) triple |= static_cast<std::uint32_t>(bytes[at + 1]) << 8;
    if (left > 2) triple |= bytes[at + 2];
    text += alphabet[(triple >> 18) & 63];
    text += alphabet[(triple >> 12) & 63];
    if (left > 1) {
      text += alphabet[(triple >> 6) & 63];
    } else if (pad) {
      text += '=';
    }
    if (left > 2) {
      text += alphabet[triple & 63];
    } else if (pad) {
      text += '=';
    }
  }
  return text;
}

std::span<const std::uint8_t> BytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

std::string Base64Text::Encode(std::span<const std::uint8_t> bytes) { return EncodeWith(bytes, kStandard, true); }

std::string Base64Text::Encode(std::string_view bytes) { return Encode(BytesOf(bytes)); }

std::string Base64Text::EncodeUrl(std::string_view bytes) { return EncodeWith(BytesOf(bytes), kUrl, false); }

std::optional<std::string> Base64Text::DecodeUrl(std::string_view text) {
  // One character past a group of four carries 6 bits, too few for a byte.
  if (text.size() % 4 == 1) return std::nullopt;
  std::string bytes;
  unsigned buffer = 0;
  int bits = 0;
  for (const char c : text) {
    const auto value = kUrl.find(c);
    if (value == std::string_view::npos) return std::nullopt;
    buffer = (buffer << 6) | static_cast<unsigned>(value);
    bits += 6;
    if (bits >= 8) {
      bytes += static_cast<char>((buffer >> (bits - 8)) & 0xFF);
      bits -= 8;
    }
    // Drops the bits already written, so what remains at the end is only the unused tail. "TQ"
    // leaves zeros and reads as "M", while "TR" leaves a 1 and is refused.
    buffer &= (1u << bits) - 1;
  }
  if (buffer != 0) return std::nullopt;  // only the canonical spelling of the last bits
  return bytes;
}

}  // namespace velkorand::tools
