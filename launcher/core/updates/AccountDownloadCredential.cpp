/*
 * Hands out bearer values per downloads origin, from a table of kept tokens or by a fetch through
 * the session keeper and the account client. GetAsync holds the gate for its whole run, lets
 * ReadyLocked decide under the mutex, calls Fetch with the mutex released, then takes the mutex
 * again to store the result. Two generation counters, copied before the fetch and compared after
 * it, show whether Clear or DropAll ran in between. Problems are returned as values and the latest
 * is kept for Problem().
 */
#include "launcher/core/updates/AccountDownloadCredential.h"

#include <fmt/format.h>

#include "launcher/core/account/AccountWords.h"
#include "launcher/core/updates/DownloadAuthorization.h"

namespace velkorand::launcher::core::updates {
namespace {

constexpr const char* kUnreadable = "The server's answer couldn't be read.";
constexpr const char* kRefusedAfterRenewal =
    "The server refused this sign-in's token even after it was renewed. Sign out and sign in again.";

// Every keeper state other than SignedOut counts as Unreachable here; the keeper's own problem
// text is passed on in both cases.
DownloadTokenProblem KeeperProblem(const account::KeeperOutcome& outcome) {
  return {outcome.State == account::KeeperState::SignedOut ? TokenProblem::SignedOut : TokenProblem::Unreachable,
          outcome.Problem};
}

// The order matters: a 404 means no downloads whatever the answer's kind, and an unreachable
// answer is settled before any refusal word is compared. A refusal needs both its status and its
// word to match; the rest fall through to the general wording at the end.
DownloadTokenProblem RouteProblem(const account::AccountResult<account::DownloadToken>& answer) {
  const auto refusal = [&](int status, const char* word) { return answer.Status == status && answer.Word == word; };
  if (answer.Status == 404) return {TokenProblem::NoDownloads, ""};
  if (answer.Kind == account::AccountResultKind::Unreachable) return {TokenProblem::Unreachable, answer.Message};
  if (refusal(403, "banned")) return {TokenProblem::Banned, ""};
  if (refusal(403, "account_disabled")) return {TokenProblem::AccountDisabled, ""};
  if (refusal(403, "not_granted")) return {TokenProblem::NotGranted, ""};
  if (refusal(429, "rate_limited")) return {TokenProblem::RateLimited, ""};
  if (refusal(503, "signing_unavailable")) return {TokenProblem::SigningUnavailable, ""};
  if (answer.Word == "access_token_refused") return {TokenProblem::Refused, kRefusedAfterRenewal};
  return {TokenProblem::Refused, account::AccountWords::For(answer.Word, answer.Detail)};
}

bool IsAccessTokenRefused(const account::AccountResult<account::DownloadToken>& answer) {
  return answer.Kind == account::AccountResultKind::Refused && answer.Status == 401 &&
         answer.Word == "access_token_refused";
}

}  // namespace

// What Ready decided: an answer (a value, or none while the origin is held), or a fetch and why.
struct AccountDownloadCredential::Ready {
  bool Answered = false;
  std::optional<std::string> Value;
  // Set only when a fetch is needed; it travels with the token request to the account client.
  std::string Reason;
};

// Token is set exactly when Problem is None. ServerDate stays empty when the keeper failed before
// the route's answer could be used.
struct AccountDownloadCredential::Fetched {
  std::optional<account::DownloadToken> Token;
  DownloadTokenProblem Problem;
  std::optional<account::TokenLife::WallTime> ServerDate;
};

AccountDownloadCredential::AccountDownloadCredential(std::shared_ptr<account::SessionKeeper> keeper,
                                                     std::shared_ptr<account::AccountClient> client,
                                                     account::TokenLife::WallClock wallClock,
                                                     account::TokenLife::MonoClock monoClock)
    : keeper_(std::move(keeper)),
      client_(std::move(client)),
      wall_(std::move(wallClock)),
      mono_(monoClock ? std::move(monoClock) : account::TokenLife::MonoClock(account::TokenLife::SystemMonotonic)) {}

std::optional<std::string> AccountDownloadCredential::GetAsync(const std::string& origin,
                                                               const std::optional<std::string>& refused,
                                                               std::stop_token stop) {
  // Held until return, so a call queued behind a fetch runs ReadyLocked afterwards and finds the
  // token that fetch stored.
  const base::FairGate::Permit permit = gate_.Acquire(stop);
  std::int64_t accountGeneration = 0;
  std::int64_t tokenGeneration = 0;
  Ready ready;
  {
    // The generations are copied under the same lock as the decision, so a Clear or DropAll can't
    // slip in between them unnoticed.
    std::lock_guard lock(mutex_);
    accountGeneration = accountGeneration_;
    tokenGeneration = tokenGeneration_;
    ready = ReadyLocked(origin, refused);
  }
  if (ready.Answered) return ready.Value;

  Fetched fetched = Fetch(origin, ready.Reason, stop);
  std::string logLine;
  std::optional<std::string> result;
  {
    std::lock_guard lock(mutex_);
    // Clear ran during the fetch, so the token belongs to a forgotten account. Testing this first
    // also keeps a rate limit of that account from being recorded as a hold for the next one.
    if (accountGeneration != accountGeneration_) {
      fetched.Problem = {TokenProblem::SignedOut, ""};
      fetched.Token.reset();
    } else if (fetched.Problem.Kind == TokenProblem::RateLimited) {
      fetched.Problem = HoldLocked(origin, fetched.ServerDate, logLine);
    }
    problem_ = fetched.Problem;
    if (fetched.Token) {
      // After a DropAll during the fetch the token still goes to this caller, but it isn't kept
      // for later ones.
      if (tokenGeneration == tokenGeneration_) {
        tokens_.insert_or_assign(
            origin, Held{*fetched.Token, account::TokenLife::Received(fetched.Token->ExpiresAt, wall_(), Mono(),
                                                                      fetched.ServerDate)});
      }
      result = "Bearer " + fetched.Token->Token;
    }
  }
  // Written after the lock is released, so logging never holds up the calls that need the table.
  if (!logLine.empty()) client_->WriteLog(logLine);
  return result;
}

AccountDownloadCredential::Ready AccountDownloadCredential::ReadyLocked(const std::string& origin,
                                                                        const std::optional<std::string>& refused) {
  // A running hold answers at once with no value, so no request is made; one that has run out is
  // erased and the decision goes on.
  if (const auto hold = holds_.find(origin); hold != holds_.end()) {
    const Duration left = hold->second.Left(wall_(), Mono());
    if (left > Duration(0)) {
      problem_ = {TokenProblem::RateLimited, RateLimitedWords(left)};
      return {true, std::nullopt, {}};
    }
    holds_.erase(hold);
  }
  const auto kept = tokens_.find(origin);
  if (kept == tokens_.end()) {
    const auto recorded = reasons_.find(origin);
    if (recorded == reasons_.end()) return {false, std::nullopt, "none held"};
    // A recorded reason is used once: the next fetch without a kept token says "none held" again.
    std::string reason = std::move(recorded->second);
    reasons_.erase(recorded);
    return {false, std::nullopt, std::move(reason)};
  }
  // Copied before the erase, which invalidates the iterator. The entry goes back only if it passes
  // both checks below, so a refused or nearly expired token leaves the table by itself.
  const Held held = kept->second;
  tokens_.erase(kept);
  const std::string value = "Bearer " + held.Token.Token;
  // The whole header value is compared. A caller refused with an older token, when a newer one is
  // already kept, gets the newer one without a fetch.
  if (refused == value) return {false, std::nullopt, "refused by the downloads server"};
  const Duration left = held.Life.Left(wall_(), Mono());
  // With exactly 300 s left a new token is fetched; with 301 s the kept one is served.
  if (left <= FreshThreshold) return {false, std::nullopt, account::TokenLife::LeftText(left)};
  tokens_.insert_or_assign(origin, held);
  problem_ = DownloadTokenProblem::None;
  return {true, value, {}};
}

AccountDownloadCredential::Fetched AccountDownloadCredential::Fetch(const std::string& origin,
                                                                    const std::string& reason, std::stop_token stop) {
  auto [outcome, access] = keeper_->AccessTokenAsync(stop);
  if (!access) return {std::nullopt, KeeperProblem(outcome), std::nullopt};

  account::AccountResult<account::DownloadToken> answer = client_->DownloadTokenAsync(*access, origin, stop, reason);
  // Only one renewal is tried. If the second request is refused the same way, RouteProblem turns
  // it into the advice to sign in again.
  if (IsAccessTokenRefused(answer)) {
    const account::KeeperOutcome refreshed = keeper_->RefreshAsync(stop);
    if (refreshed.State != account::KeeperState::SignedIn) return {std::nullopt, KeeperProblem(refreshed), std::nullopt};
    auto [again, renewed] = keeper_->AccessTokenAsync(stop);
    if (!renewed || again.State != account::KeeperState::SignedIn) {
      return {std::nullopt, KeeperProblem(again), std::nullopt};
    }
    answer = client_->DownloadTokenAsync(*renewed, origin, stop, "the access token was refused");
  }

  if (answer.Value) {
    try {
      // Called only for its check; the result is dropped. A token it rejects with invalid_argument
      // is reported as an unreadable answer and never kept or served.
      DownloadAuthorization::Bearer(answer.Value->Token);
    } catch (const std::invalid_argument&) {
      return {std::nullopt, {TokenProblem::Unreachable, kUnreadable}, answer.ServerDate};
    }
    return {answer.Value, DownloadTokenProblem::None, answer.ServerDate};
  }
  return {std::nullopt, RouteProblem(answer), answer.ServerDate};
}

// Needs mutex_ held, as it writes holds_. The log line is handed back through logLine for GetAsync
// to write after unlocking.
DownloadTokenProblem AccountDownloadCredential::HoldLocked(const std::string& origin,
                                                           std::optional<account::TokenLife::WallTime> date,
                                                           std::string& logLine) {
  const Duration span = account::TokenLife::ToWindowEnd(RateLimitWindow, date);
  holds_.insert_or_assign(origin, account::TokenLife::Stop(span, wall_(), Mono(), date));
  logLine = "[ACCOUNT] download-token rate limited: none asked for this origin for " + account::TokenLife::Span(span);
  return {TokenProblem::RateLimited, RateLimitedWords(span)};
}

DownloadTokenProblem AccountDownloadCredential::Problem() const {
  std::lock_guard lock(mutex_);
  return problem_;
}

void AccountDownloadCredential::Clear() {
  std::lock_guard lock(mutex_);
  tokens_.clear();
  reasons_.clear();
  holds_.clear();
  // Makes a fetch in flight discard its token and report SignedOut.
  ++accountGeneration_;
  ++tokenGeneration_;
  problem_ = DownloadTokenProblem::None;
}

// Holds and recorded reasons stay, so dropping the tokens doesn't lift a rate limit.
void AccountDownloadCredential::DropAll() {
  std::lock_guard lock(mutex_);
  tokens_.clear();
  ++tokenGeneration_;
}

void AccountDownloadCredential::Discard(const std::string& origin) {
  std::lock_guard lock(mutex_);
  tokens_.erase(origin);
  // Recorded even when no token was kept; ReadyLocked hands it to the origin's next fetch.
  reasons_.insert_or_assign(origin, "after a 403 channel_not_granted");
}

std::string AccountDownloadCredential::RateLimitedWords(Duration left) {
  std::string when;
  if (left < std::chrono::seconds(60)) {
    when = "less than a minute";
  } else {
    const Duration minute = std::chrono::minutes(1);
    // Rounds up, so the wait isn't understated: 60 s gives 1 + 0, "about 1 minute", and 61 s gives
    // 1 + 1, "about 2 minutes".
    const std::int64_t minutes = left / minute + (left % minute != Duration(0) ? 1 : 0);
    when = minutes == 1 ? "about 1 minute" : fmt::format("about {} minutes", minutes);
  }
  return "Too many download tokens were asked for this hour. The launcher asks for another in " + when + ".";
}

}  // namespace velkorand::launcher::core::updates
