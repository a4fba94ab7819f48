#pragma once
// Strict UTF-8: shortest forms only, no encoded surrogates, nothing above U+10FFFF.
// Pure functions, safe from any thread.
#include <cstddef>
#include <string_view>

namespace velkorand::launcher::core::base {

// True when the whole buffer is well-formed UTF-8.
bool IsValidUtf8(std::string_view bytes) noexcept;

// The length of the longest well-formed prefix.
std::size_t ValidUtf8Prefix(std::string_view bytes) noexcept;

}  // namespace velkorand::launcher::core::base
