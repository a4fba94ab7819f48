#pragma once
// The result of every session-keeper operation: the state afterwards, the refusal word that
// ended the session, and a user sentence to show. Plain values.
#include <cstdint>
#include <string>

namespace velkorand::launcher::core::account {

enum class KeeperState : std::int32_t {
  SignedIn = 0,
  SignedOut = 1,
  // A session is held but no access token can be had now: the service is unreachable, refused
  // for a reason that doesn't end the session, or refreshes are held back.
  Unavailable = 2,
};

struct KeeperOutcome {
  KeeperState State = KeeperState::SignedOut;
  std::string Reason;   // the refusal word that ended the session; empty otherwise
  std::string Problem;  // empty when there is nothing to say

  static KeeperOutcome SignedIn() { return {KeeperState::SignedIn, {}, {}}; }
  static KeeperOutcome SignedOut() { return {KeeperState::SignedOut, {}, {}}; }

  bool operator==(const KeeperOutcome&) const = default;
};

}  // namespace velkorand::launcher::core::account
