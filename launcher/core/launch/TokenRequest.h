#pragma once
// The game's request for a game-server token: one "token" frame on the game pipe,
// {"type":"token","id":<integer>,"reason":"refused","refused_jti":"<jti>"} with "reason" and
// "refused_jti" optional. A plain value; its functions are pure and safe from any thread.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace velkorand::launcher::core::launch {

struct TokenRequest {
  std::int64_t Id = 0;
  // The game server refused the game's current token, so a kept one must not be handed out again.
  bool Refused = false;
  // The "jti" claim of the refused token, when the game names it.
  std::optional<std::string> RefusedJti;

  bool operator==(const TokenRequest&) const = default;

  // Reads a "token" frame. False, leaving `request` as it was, when the body is not a JSON
  // object of that type or its "id" is not an integer of 64 signed bits. A "reason" other than
  // the string "refused" reads as not refused, and a "refused_jti" that is not a string as none.
  static bool TryRead(std::span<const std::uint8_t> body, TokenRequest& request);

  // The frame body the game sends: "reason" only when refused, "refused_jti" only when named.
  std::vector<std::uint8_t> Body() const;
};

}  // namespace velkorand::launcher::core::launch
