#pragma once
// Reads the token id ("jti") of a game-server token, so that a refusal the game reports can be
// matched with the cached token. The signature is not checked: the id is only compared.
// Pure functions, safe from any thread.
#include <optional>
#include <string>
#include <string_view>

namespace velkorand::launcher::core::account {

class AccessTokenClaims {
 public:
  // The payload's string member "jti"; none for any other shape, bad base64 or bad JSON.
  static std::optional<std::string> Jti(std::string_view token);
};

}  // namespace velkorand::launcher::core::account
