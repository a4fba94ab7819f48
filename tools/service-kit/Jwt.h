#pragma once
// Signed tokens in the compact JWT form (RFC 7519) with HMAC-SHA-256 ("HS256"): the account
// stand-in issues download and game-server tokens this way, and the downloads stand-in checks
// them with the same shared key. Verification checks the header's algorithm and the signature in
// constant time; the claims (expiry, audience, ...) are the caller's to judge. Pure functions,
// safe from any thread.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace velkorand::tools {

class Jwt {
 public:
  using Claims = nlohmann::ordered_json;

  static std::string Sign(const Claims& claims, std::span<const std::uint8_t> key);
  // The claims of a token signed with `key`; none for any other token (malformed, another
  // algorithm, a bad signature, claims that are not one JSON object).
  static std::optional<Claims> Verify(std::string_view token, std::span<const std::uint8_t> key);
};

}  // namespace velkorand::tools
