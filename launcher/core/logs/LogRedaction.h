#pragma once
// The one place that removes secrets (one-time-password links, bearer and refresh tokens,
// passwords, keys) from text that is logged or shown. Every console line and every shown log line
// passes Redact. The expressions are built once and shared: safe from any thread.
//
// The redaction steps run in a fixed order over the output of the step before. Each step takes
// valid UTF-8 (Redact repairs invalid input first) and answers the text with every match of its
// expression replaced; each costs time linear in the text's length, also on hostile input, since
// lines of any length (a game log, a peer's answer) pass them.
#include <string>
#include <string_view>

namespace velkorand::launcher::core::logs {

class LogRedaction {
 public:
  // The line with every secret replaced by "[redacted]"; an empty line comes back unchanged.
  static std::string Redact(std::string_view line);

  // Whether a text looks like a credential rather than a word: longer than 15 characters, or
  // holding a digit or one of -._~+/=, or an upper-case letter after its first character.
  static bool TokenLike(std::string_view text);

  // otpauth:// up to the next white space, any case.
  static std::string Otpauth(std::string_view text);
  // Three dot-separated base64url parts, the first starting with eyJ.
  static std::string Jwt(std::string_view text);
  // The value after an Authorization header's scheme word; the header and scheme stay.
  static std::string AuthorizationHeader(std::string_view text);
  // The value after bearer/basic/service, only where that value is TokenLike.
  static std::string SchemeValue(std::string_view text);
  // The value of a password/secret/token/access_token/refresh_token field ("k": "v" or k=v); a
  // quoted value is redacted up to its closing unescaped quote, blanks and escapes included. A
  // name glued to a word before it, or ending a hyphenated path word (…/download-token), is no
  // field.
  static std::string SecretField(std::string_view text);
  // A run of exactly 43 characters of A-Z a-z 0-9 _ - standing alone (a 32-byte base64url key).
  static std::string Key43(std::string_view text);
};

}  // namespace velkorand::launcher::core::logs
