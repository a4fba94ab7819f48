#pragma once
// The remembered sign-in: what the session keeper needs to sign in again at the next start.
// The refresh token is a secret: it is never logged and never shown. A plain value.
#include <string>

namespace velkorand::launcher::core::account {

struct RememberedSession {
  std::string Origin;  // the account service origin the session belongs to
  std::string SessionId;
  std::string RefreshToken;
  std::string Username;

  bool operator==(const RememberedSession&) const = default;
};

}  // namespace velkorand::launcher::core::account
