/*
 * Decodes UTF-8 by hand and classifies code points. SequenceAt is the single judge of what is well
 * formed: Repair uses it to find the stretches to keep, and At to find how many bytes to decode.
 * Before steps back to a likely start and lets At confirm it.
 */
#include "launcher/core/logs/LogText.h"

#include <utf8proc.h>

namespace velkorand::launcher::core::logs {
namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";

bool InRange(unsigned char byte, unsigned char low, unsigned char high) { return byte >= low && byte <= high; }

// Length of the well-formed sequence at `pos`, or 0 with `*subpart` set to the length of the
// maximal subpart of an ill-formed one (at least 1).
std::size_t SequenceAt(std::string_view text, std::size_t pos, std::size_t* subpart) {
  // Reads text[pos] unchecked, so `pos` must lie inside the text.
  const auto b0 = static_cast<unsigned char>(text[pos]);
  if (b0 < 0x80) return 1;
  std::size_t need;
  // These bounds apply to the second byte only. The lead bytes that narrow them rule out overlong
  // forms (E0, F0), surrogates (ED) and values above U+10FFFF (F4).
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (InRange(b0, 0xC2, 0xDF)) {
    need = 1;
  } else if (b0 == 0xE0) {
    need = 2, low = 0xA0;
  } else if (InRange(b0, 0xE1, 0xEC) || InRange(b0, 0xEE, 0xEF)) {
    need = 2;
  } else if (b0 == 0xED) {
    need = 2, high = 0x9F;
  } else if (b0 == 0xF0) {
    need = 3, low = 0x90;
  } else if (InRange(b0, 0xF1, 0xF3)) {
    need = 3;
  } else if (b0 == 0xF4) {
    need = 3, high = 0x8F;
  } else {
    *subpart = 1;
    return 0;
  }
  for (std::size_t i = 1; i <= need; ++i) {
    // For E2 82 41 the third byte fails at i = 2, so the subpart is 2: E2 82 counts as one broken
    // piece and the 41 is read afresh as "A".
    if (pos + i >= text.size() || !InRange(static_cast<unsigned char>(text[pos + i]), low, high)) {
      *subpart = i;
      return 0;
    }
    low = 0x80;
    high = 0xBF;
  }
  return need + 1;
}

}  // namespace

std::string LogText::Repair(std::string_view bytes) {
  std::string out;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    // Copy the longest well-formed stretch in one go.
    std::size_t end = pos;
    std::size_t subpart = 0;
    while (end < bytes.size()) {
      const std::size_t length = SequenceAt(bytes, end, &subpart);
      if (length == 0) break;
      end += length;
    }
    // Only wholly valid input leaves here, on the first round; otherwise the stretches are joined
    // in `out`.
    if (pos == 0 && end == bytes.size()) return std::string(bytes);
    out.append(bytes.substr(pos, end - pos));
    if (end < bytes.size()) {
      out.append(kReplacementUtf8);
      // The subpart is at least 1 whenever SequenceAt returns 0, so each round moves on.
      end += subpart;
    }
    pos = end;
  }
  return out;
}

bool LogText::IsWhiteSpace(char32_t c) noexcept {
  if (c < 0x80) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
  return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
         c == 0x202F || c == 0x205F || c == 0x3000;
}

bool LogText::IsWordChar(char32_t c) noexcept {
  if (c < 0x80) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
  }
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_ND:
    case UTF8PROC_CATEGORY_PC:
      return true;
    default:
      return false;
  }
}

char32_t LogText::At(std::string_view text, std::size_t pos, std::size_t* length) noexcept {
  std::size_t subpart = 0;
  const std::size_t n = SequenceAt(text, pos, &subpart);
  // A bad sequence counts as one byte here, not as its whole subpart as in Repair, so scanning
  // loops still advance.
  if (length) *length = n == 0 ? 1 : n;
  if (n == 0) return kReplacement;
  const auto b0 = static_cast<unsigned char>(text[pos]);
  if (n == 1) return b0;
  // The shift leaves the lead byte's payload bits: for E2 82 AC, n is 3, the mask is 0x0F, and c
  // grows from 0x2 to 0x82 to 0x20AC.
  char32_t c = b0 & (0x7F >> n);
  for (std::size_t i = 1; i < n; ++i) c = (c << 6) | (static_cast<unsigned char>(text[pos + i]) & 0x3F);
  return c;
}

char32_t LogText::Before(std::string_view text, std::size_t pos) noexcept {
  // A `pos` of 0 would wrap around here, hence the precondition.
  std::size_t start = pos - 1;
  // A code point is at most four bytes: step back over continuation bytes, no further.
  while (start > 0 && pos - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  std::size_t length = 0;
  const char32_t c = At(text, start, &length);
  // The decoded character must end exactly at `pos`. In "a" followed by a stray 0x80, the step
  // back lands on "a", which ends one byte too early, so the answer is U+FFFD.
  return start + length == pos ? c : kReplacement;
}

}  // namespace velkorand::launcher::core::logs
