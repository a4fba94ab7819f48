#pragma once
// The account service's origin at start-up: VELKORAND_LAUNCHER_AUTH_URL when it holds a valid
// origin, else the origin built into this launcher. Pure; safe on any thread.
#include <optional>
#include <string_view>

#include "launcher/core/net/ServiceOrigin.h"

namespace velkorand::launcher::core::account {

using net::PickedOrigin;
using net::ServiceOrigin;

class AuthOrigin {
 public:
  static constexpr std::string_view kVariable = "VELKORAND_LAUNCHER_AUTH_URL";
  static constexpr std::string_view kBuiltIn = "https://account.velkorand.com";

  // `value` is the environment variable's value (none when unset), read by the start-up code.
  static PickedOrigin Pick(std::optional<std::string_view> value);
};

}  // namespace velkorand::launcher::core::account
