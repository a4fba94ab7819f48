#pragma once
// The answer to one game-server token request from the running game. A plain value.
#include <cstdint>
#include <optional>
#include <string>

#include "launcher/core/account/KeeperOutcome.h"

namespace velkorand::launcher::core::account {

struct GameToken {
  KeeperOutcome Outcome;
  std::optional<std::string> Token;  // none when there is no token
  std::string PlayerId;              // the held session's player id; empty without a token
  std::int64_t ExpiresAt = 0;        // Unix seconds; 0 without a token
  // Why there is no token although a session is held: "signed_out", "not_granted", "disabled"
  // or "unreachable"; none otherwise.
  std::optional<std::string> Error;

  bool operator==(const GameToken&) const = default;
};

}  // namespace velkorand::launcher::core::account
