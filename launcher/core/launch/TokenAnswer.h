#pragma once
// The launcher's answer to one token request on the game pipe: either
// {"type":"token","id":…,"player_id":"…","token":"…","expires_at":…} or
// {"type":"token_error","id":…,"error":"<word>"}. The launcher builds it from the token source's
// GameToken; the game side (the stand-in game, tests) reads it back. A plain value; its
// functions are pure and safe from any thread.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "launcher/core/account/GameToken.h"

namespace velkorand::launcher::core::launch {

struct TokenAnswer {
  std::int64_t Id = 0;
  std::optional<std::string> Token;  // present in a "token" answer, none in a "token_error"
  std::string PlayerId;              // "token" answers only
  std::int64_t ExpiresAt = 0;        // "token" answers only: Unix seconds as the service issued it
  std::string Error;                 // "token_error" answers only: a short lower-case word

  bool operator==(const TokenAnswer&) const = default;

  // The answer to request `id`: the token when the GameToken holds one, else its error word.
  static TokenAnswer AnswerFor(std::int64_t id, const account::GameToken& token);
  // Why there is no token: the token's own error word; else "disabled" for a session ended with
  // "account_disabled", "signed_out" for any other ended session, and "unreachable" otherwise.
  static std::string ErrorOf(const account::GameToken& token);

  // The frame body: compact JSON, members in the order above.
  std::vector<std::uint8_t> Body() const;
  // An answer frame as the game reads it; none for any other frame or a member of the wrong kind.
  static std::optional<TokenAnswer> TryRead(std::span<const std::uint8_t> body);
};

}  // namespace velkorand::launcher::core::launch
