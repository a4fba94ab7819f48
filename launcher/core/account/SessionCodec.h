#pragma once
// Turns the remembered sign-in into the bytes kept in the secret store (one compact UTF-8 JSON
// object: schema, origin, session_id, refresh_token, username, in that order) and back,
// validating on the way in. Stateless; safe from any thread.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "launcher/core/account/RememberedSession.h"

namespace velkorand::launcher::core::account {

// The stored form, as read before validation.
struct RememberedSessionFile {
  std::optional<std::int32_t> Schema;
  std::optional<std::string> Origin;
  std::optional<std::string> SessionId;
  std::optional<std::string> RefreshToken;
  std::optional<std::string> Username;
};

class SessionCodec {
 public:
  static constexpr std::int32_t Schema = 1;

  static std::vector<std::uint8_t> Encode(const RememberedSession& session);
  // None for anything but a schema-1 object whose four texts are present and not empty.
  static std::optional<RememberedSession> Decode(std::span<const std::uint8_t> bytes);
};

}  // namespace velkorand::launcher::core::account
