#pragma once
// Reads the signed-in account's grants (its channels and game servers) from the account service
// with the session's access token, refreshing the session once when the service refuses the
// token, and lets the session keeper take the username the service now gives.
//
// ReadAsync blocks: call it on a worker thread, from any number of threads at once (the keeper
// serialises its own calls). Expected failures are readings, never exceptions.
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "launcher/core/account/AccountClient.h"
#include "launcher/core/account/AccountGrants.h"
#include "launcher/core/account/SessionKeeper.h"

namespace velkorand::launcher::core::account {

// One reading of the grants. A plain value.
struct GrantsReading {
  std::optional<AccountGrants> Grants;
  bool SignedOut = false;  // the session is gone and the user must sign in again
  std::string Problem;     // user text; empty when the reading succeeded

  bool operator==(const GrantsReading&) const = default;
};

class GrantsReader {
 public:
  GrantsReader(std::shared_ptr<AccountClient> client, std::shared_ptr<SessionKeeper> keeper);

  // A cancellation through `stop` comes back as base::Cancelled.
  GrantsReading ReadAsync(std::stop_token stop);

 private:
  std::shared_ptr<AccountClient> client_;
  std::shared_ptr<SessionKeeper> keeper_;
};

}  // namespace velkorand::launcher::core::account
