/*
 * Checks UTF-8 and converts it to and from UTF-16. SequenceAt judges one position at a time for
 * both readers of UTF-8: validation stops at the first position it refuses, while Utf16OfUtf8
 * writes a replacement there and goes on. Only the conversion lets encoded surrogates through. In
 * the other direction Utf8OfUtf16 joins surrogate pairs and leaves the byte layout to AppendUtf8.
 */
#include "launcher/core/base/Utf8.h"

#include <cstdint>
#include <cstring>

namespace velkorand::launcher::core::base {
namespace {

// The length of the well-formed sequence that starts at s[i], or 0 when there is none; then
// `broken` is the length of the ill-formed part (at least 1). With `surrogates`, a three-byte
// encoded surrogate counts as well-formed.
std::size_t SequenceAt(const unsigned char* s, std::size_t n, std::size_t i, bool surrogates,
                       std::size_t& broken) noexcept {
  broken = 1;
  const unsigned char c = s[i];
  if (c < 0x80) return 1;
  std::size_t length;
  unsigned char low = 0x80, high = 0xBF;  // bounds of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3;
    if (c == 0xE0) low = 0xA0;                 // overlong
    if (c == 0xED && !surrogates) high = 0x9F;  // surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4;
    if (c == 0xF0) low = 0x90;  // overlong
    if (c == 0xF4) high = 0x8F;  // above U+10FFFF
  } else {
    return 0;
  }
  // Overlong and too-large forms fail here with `broken` still 1, so E0 80 80 counts as three
  // broken parts of one byte each.
  if (i + 1 >= n || s[i + 1] < low || s[i + 1] > high) return 0;
  for (std::size_t k = 2; k < length; ++k) {
    // The k bytes before this one fit together and form one broken part: E2 82 followed by a space
    // gives 2, and the scan resumes at the space.
    broken = k;
    if (i + k >= n || (s[i + k] & 0xC0) != 0x80) return 0;
  }
  return length;
}

}  // namespace

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::size_t ValidUtf8Prefix(std::string_view bytes) noexcept {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  std::size_t broken = 0;
  while (i < n) {
    // Manifests and settings are mostly ASCII: eight bytes at a time while they are.
    while (n - i >= 8) {
      std::uint64_t word;
      // The mask tests the top bit of each byte, so byte order doesn't matter; memcpy allows any
      // alignment.
      std::memcpy(&word, s + i, sizeof word);
      if ((word & 0x8080808080808080ull) != 0) break;
      i += 8;
    }
    // The eight-byte steps can land exactly on the end, where SequenceAt would read past the
    // buffer.
    if (i == n) break;
    const std::size_t length = SequenceAt(s, n, i, false, broken);
    if (length == 0) return i;
    i += length;
  }
  return n;
}

bool IsValidUtf8(std::string_view bytes) noexcept { return ValidUtf8Prefix(bytes) == bytes.size(); }

std::u16string Utf16OfUtf8(std::string_view bytes) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::u16string out;
  // No sequence gives more UTF-16 units than it has bytes, so this is enough for any input.
  out.reserve(n);
  std::size_t i = 0;
  std::size_t broken = 0;
  while (i < n) {
    const std::size_t length = SequenceAt(s, n, i, true, broken);
    if (length == 0) {
      out += u'\uFFFD';
      i += broken;
      continue;
    }
    // The shift strips the length bits of the lead byte: 0x1F is kept for two bytes, 0x0F for
    // three, 0x07 for four.
    char32_t c = length == 1 ? s[i] : s[i] & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) c = (c << 6) | (s[i + k] & 0x3F);
    if (c >= 0x10000) {
      // U+1F600 leaves 0xF600 after the subtraction, which splits into D83D and DE00.
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
    i += length;
  }
  return out;
}

std::string Utf8OfUtf16(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    // A high surrogate at the very end fails the size check and falls to the U+FFFD branch.
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      AppendUtf8(out, 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      AppendUtf8(out, 0xFFFD);
    } else {
      AppendUtf8(out, unit);
    }
  }
  return out;
}

}  // namespace velkorand::launcher::core::base
