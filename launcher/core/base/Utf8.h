#pragma once
// Strict UTF-8: shortest forms only, no encoded surrogates, nothing above U+10FFFF; and the
// conversions to and from UTF-16 for text whose rules count UTF-16 code units.
// Pure functions, safe from any thread.
#include <cstddef>
#include <string>
#include <string_view>

namespace velkorand::launcher::core::base {

// True when the whole buffer is well-formed UTF-8.
bool IsValidUtf8(std::string_view bytes) noexcept;

// The length of the longest well-formed prefix.
std::size_t ValidUtf8Prefix(std::string_view bytes) noexcept;

// The UTF-16 form of UTF-8 text. A surrogate encoded on its own in three bytes (as writers of
// unpaired UTF-16 do) becomes that surrogate code unit, so that a check of the UTF-16 text still
// sees it; any other ill-formed sequence becomes one U+FFFD per maximal ill-formed part.
std::u16string Utf16OfUtf8(std::string_view bytes);

// Appends the UTF-8 form of the code point `c` (a surrogate comes out in its three-byte form).
void AppendUtf8(std::string& out, char32_t c);

// The UTF-8 form of UTF-16 text; an unpaired surrogate becomes U+FFFD.
std::string Utf8OfUtf16(std::u16string_view text);

}  // namespace velkorand::launcher::core::base
