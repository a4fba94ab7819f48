#pragma once
// Base32 of RFC 4648 (alphabet A-Z, 2-7), the form authenticator apps take a secret in. Encoding
// writes upper case without padding; decoding ignores case, blanks and a trailing "=" padding, so
// a secret typed in groups as shown reads back. Pure functions, safe from any thread.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velkorand::tools {

class Base32 {
 public:
  static std::string Encode(std::span<const std::uint8_t> bytes);
  // None for a character outside the alphabet or left-over bits that are not zero.
  static std::optional<std::vector<std::uint8_t>> Decode(std::string_view text);
};

}  // namespace velkorand::tools
