#pragma once
// Redeems a grant code for the signed-in account and turns the service's answer into one of a
// few results with the sentence the grant-code entry shows. A refused access token is refreshed
// once, but never for a session the user has left while the code was on its way: a sign-in as
// someone else or a sign-out meanwhile ends the redemption as signed out.
//
// RedeemAsync blocks: call it on a worker thread; it may overlap sign-ins, sign-outs and
// refreshes driven elsewhere. Expected failures are redemptions; a cancellation through the
// caller's token comes back as base::Cancelled.
#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>

#include "launcher/core/account/AccountClient.h"
#include "launcher/core/account/SessionKeeper.h"

namespace velkorand::launcher::core::account {

enum class RedeemResult : std::int32_t {
  Redeemed = 0,
  AlreadyRedeemed = 1,
  Invalid = 2,  // empty, or unknown to the service
  RateLimited = 3,
  Disabled = 4,  // the account is disabled
  SignedOut = 5,  // no usable sign-in any more
  Problem = 6,  // any other failure; the words say what
};

// The result of one redemption and the sentence for the user. A plain value.
struct Redemption {
  RedeemResult Result = RedeemResult::Problem;
  std::string Words;

  bool operator==(const Redemption&) const = default;
};

class GrantCodeRedeemer {
 public:
  GrantCodeRedeemer(std::shared_ptr<AccountClient> client, std::shared_ptr<SessionKeeper> keeper);

  // `code` as typed: the white space at its ends is dropped, the rest is sent as it is.
  Redemption RedeemAsync(const std::string& code, std::stop_token stop);

  // The one redemption of a session that ended while the code was on its way.
  static const Redemption& SignedOutRedemption();

 private:
  std::shared_ptr<AccountClient> client_;
  std::shared_ptr<SessionKeeper> keeper_;
};

}  // namespace velkorand::launcher::core::account
