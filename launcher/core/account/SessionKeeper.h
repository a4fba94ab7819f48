#pragma once
// Owns the launcher's one signed-in session: restores the remembered sign-in, takes over new
// logins, keeps an access token fresh by refreshing, hands out access and game-server tokens,
// takes a new username, signs out (revoking at the service when asked) and, at exit, revokes a
// session that was not to be remembered.
//
// Any thread may call; every operation blocks (never call one on the UI thread). Operations that
// read or change the session run one at a time behind a gate that admits callers in arrival
// order. A sign-out supersedes whatever waits at the gate or runs behind it: those end early with
// a fixed signed-out answer. Revocations run outside the gate on a session the keeper no longer
// owns. Current() may be read at any time without waiting. NameChanged is raised on the thread
// that finished the rename. Destroying the keeper stops its background work and waits for it.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <tuple>
#include <utility>

#include "launcher/core/account/AccountClient.h"
#include "launcher/core/account/GameToken.h"
#include "launcher/core/account/KeeperOutcome.h"
#include "launcher/core/account/SecretSessionStore.h"
#include "launcher/core/account/SignedInView.h"
#include "launcher/core/account/TokenLife.h"
#include "launcher/core/base/Signal.h"

namespace velkorand::launcher::core::account {

class SessionKeeper {
  struct State;
  std::shared_ptr<State> state_;  // shared with the keeper's background work, so it can't outlive it

 public:
  // A token is fresh while strictly more than this is left of its life.
  static constexpr std::chrono::seconds FreshThreshold{300};
  // Time allowed to revoke a session that a new login replaced.
  static constexpr std::chrono::seconds BackgroundRevocationBudget{20};
  // The server's window after a refresh was rate limited.
  static constexpr std::chrono::seconds RefreshRateLimitWindow{60};

  // No monotonic clock: TokenLife::SystemMonotonic.
  SessionKeeper(std::shared_ptr<AccountClient> client, std::shared_ptr<SecretSessionStore> store,
                TokenLife::WallClock wallClock, TokenLife::MonoClock monoClock = {});
  ~SessionKeeper();
  SessionKeeper(const SessionKeeper&) = delete;
  SessionKeeper& operator=(const SessionKeeper&) = delete;

  // The held session, or none. A display value: it may trail a change that is under way.
  std::shared_ptr<const SignedInView> Current() const;

  KeeperOutcome RestoreAsync(std::stop_token stop);
  KeeperOutcome AdoptAsync(const LoginAnswer& answer, const std::string& username, bool remember,
                           std::stop_token stop);
  // Refreshes whatever the token's life, unless refreshes are held: for callers whose bearer call
  // was refused with "access_token_refused".
  KeeperOutcome RefreshAsync(std::stop_token stop);
  std::pair<KeeperOutcome, std::optional<std::string>> AccessTokenAsync(std::stop_token stop);
  // (outcome, access token or none, session id or empty)
  std::tuple<KeeperOutcome, std::optional<std::string>, std::string> SessionTokenAsync(std::stop_token stop);
  // Answers the save's problem (empty when none).
  std::string UseNameAsync(const std::string& sessionId, const std::string& username, std::stop_token stop);
  GameToken ServerTokenAsync(const std::string& serverId, bool refused, const std::optional<std::string>& refusedTokenId,
                             std::stop_token stop);
  // Returns when the session is forgotten and, with `revoke`, revoked. Revocation errors and a
  // cancellation through `stop` reach the caller; the session is forgotten all the same.
  void SignOutAsync(std::stop_token stop, bool revoke);
  // At exit: revokes a held session that is not remembered and waits for every pending
  // revocation. The caller bounds the wait (the account screens stop waiting after 3 s).
  void EndAsync(std::stop_token stop);

  // The background revocation threads of replaced sessions that the keeper holds: running, or
  // ended and not yet joined (each is joined when the next one starts, or when the keeper goes).
  struct RevocationThreads {
    std::size_t Held = 0;
    std::size_t Running = 0;
    bool operator==(const RevocationThreads&) const = default;
  };
  RevocationThreads Revocations() const;

  // The account origin reduced to scheme, "://", host, and ":" port unless it is the default;
  // scheme and host in lower case, the port without leading zeros.
  static std::string OriginOf(const std::string& origin);

  // Raised after UseNameAsync changed the held username.
  base::Signal<>& NameChanged;
};

}  // namespace velkorand::launcher::core::account
