#pragma once
// Base64 as the tools write it (RFC 4648): the standard alphabet with "=" padding for manifest
// envelopes, and the URL-safe alphabet without padding for token parts. Reading the standard form
// is the launcher's own strict reader (base::Base64). Pure functions, safe from any thread.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velkorand::tools {

class Base64Text {
 public:
  static std::string Encode(std::span<const std::uint8_t> bytes);
  static std::string Encode(std::string_view bytes);
  static std::string EncodeUrl(std::string_view bytes);
  // None for a character outside the URL-safe alphabet, a length no encoding has, or left-over
  // bits that are not zero.
  static std::optional<std::string> DecodeUrl(std::string_view text);
};

}  // namespace velkorand::tools
