#pragma once
// The account stand-in's secrets, made and kept the way a real service keeps them: passwords as
// salted PBKDF2-HMAC-SHA-256, tokens and codes as SHA-256 digests (only their holders know them in
// the clear), and fresh values from the secure random source. Pure functions, safe from any thread.
#include <cstdint>
#include <string>
#include <string_view>

namespace velkorand::tools {

class Secrets {
 public:
  static constexpr int PasswordIterations = 20000;

  // "pbkdf2-sha256$<iterations>$<salt hex>$<hash hex>".
  static std::string HashPassword(std::string_view password);
  static bool PasswordMatches(std::string_view password, std::string_view stored);
  // The SHA-256 of a token or code, as hexadecimal.
  static std::string Digest(std::string_view secret);
  // `bytes` random bytes as base64url text: access, refresh, sign-up and challenge tokens.
  static std::string Token(std::size_t bytes = 32);
  // `digits` random decimal digits: e-mail and reset codes.
  static std::string Digits(int digits);
  // A readable random code in groups of four ("k7qm-2xcd-9ptw"): recovery and enrolment codes.
  static std::string GroupedCode(int groups = 3);
  // What a typed recovery or enrolment code is compared as: lower case, without blanks or hyphens.
  static std::string Compact(std::string_view code);
  // A random UUID (version 4) in its lower-case text form: session ids.
  static std::string Uuid();
  // `bytes` random bytes as lower-case hexadecimal: player ids, token ids.
  static std::string Hex(std::size_t bytes);
};

}  // namespace velkorand::tools
