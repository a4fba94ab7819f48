/*
 * Takes the middle part of a three-part token, decodes it and returns its id, giving none as soon
 * as a step fails.
 */
#include "launcher/core/account/AccessTokenClaims.h"

#include <cstdint>
#include <vector>

#include "launcher/core/base/Base64.h"
#include "launcher/core/base/StrictJson.h"

namespace velkorand::launcher::core::account {

std::optional<std::string> AccessTokenClaims::Jti(std::string_view token) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // Empty parts are kept: "a..c" counts as three, "a.b" as two and is turned down.
  for (;;) {
    const std::size_t dot = token.find('.', start);
    parts.push_back(token.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (parts.size() != 3) return std::nullopt;
  std::string payload(parts[1]);
  // Tokens use the URL alphabet without padding, while the decoder is given the standard one:
  // "ab-_cd" becomes "ab+/cd" and then "ab+/cd==".
  for (char& c : payload) {
    if (c == '-') c = '+';
    if (c == '_') c = '/';
  }
  while (payload.size() % 4 != 0) payload.push_back('=');
  const auto bytes = base::Base64::Decode(payload);
  if (!bytes) return std::nullopt;
  const base::JsonReading reading =
      base::StrictJson::Parse(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  if (!reading.Ok() || !reading.Value.is_object()) return std::nullopt;
  const auto found = reading.Value.find("jti");
  if (found == reading.Value.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

}  // namespace velkorand::launcher::core::account
