#pragma once
// What reading the remembered sign-in gave: a usable session, or a user text saying why there is
// none, or neither when nothing is remembered. A reading with a session has no problem.
#include <optional>
#include <string>

#include "launcher/core/account/RememberedSession.h"

namespace velkorand::launcher::core::account {

struct StoreRead {
  std::optional<RememberedSession> Session;
  std::string Problem;  // empty when there is none

  bool operator==(const StoreRead&) const = default;
};

}  // namespace velkorand::launcher::core::account
