/*
 * Redeems a typed code in at most two requests to the account service. The keeper supplies an
 * access token, the client sends the code, and a refused token leads to one refresh, a fresh token
 * and a second try. The id of the held session, noted before the first request, is compared again
 * around the refresh, so the retry is dropped once that session has been left. The last answer
 * goes through a table that turns status and word into a result with its sentence.
 */
#include "launcher/core/account/GrantCodeRedeemer.h"

#include <optional>

#include "launcher/core/account/AccountWords.h"
#include "launcher/core/account/BearerWords.h"
#include "launcher/core/account/TypedText.h"

namespace velkorand::launcher::core::account {
namespace {

// An Unavailable keeper still holds a session, so it reads as Problem; only SignedOut tells the
// user that the sign-in is gone.
Redemption NoToken(const KeeperOutcome& outcome) {
  return {outcome.State == KeeperState::SignedOut ? RedeemResult::SignedOut : RedeemResult::Problem,
          BearerWords::NoToken(outcome)};
}

// A word counts only together with its status: "rate_limited" with 400 is some other problem.
Redemption FromAnswer(const AccountResult<Empty>& answer) {
  if (answer.IsOk()) return {RedeemResult::Redeemed, "Code redeemed. Your channels and servers are read again."};
  if (answer.Kind == AccountResultKind::Unreachable) return {RedeemResult::Problem, answer.Message};
  struct Row {
    std::int32_t Status;
    const char* Word;
    RedeemResult Result;
    const char* Words;
  };
  static constexpr Row rows[] = {
      {400, "invite_invalid", RedeemResult::Invalid,
       "That code can't be redeemed: it's mistyped, expired, revoked or used up."},
      {401, "access_token_refused", RedeemResult::Problem, BearerWords::RefusedAgain},
      {403, "account_disabled", RedeemResult::Disabled, "This account is disabled."},
      {409, "code_already_redeemed", RedeemResult::AlreadyRedeemed, "This account has already redeemed that code."},
      {429, "rate_limited", RedeemResult::RateLimited, "Too many tries. Wait a while before trying a code again."},
  };
  // Status and word must match in the same row: 409 with "invite_invalid" fits none and falls
  // through to the general wording as a Problem.
  for (const Row& row : rows) {
    if (BearerWords::RefusedWith(answer, row.Status, row.Word)) return {row.Result, row.Words};
  }
  return {RedeemResult::Problem, AccountWords::For(answer.Word, answer.Detail)};
}

}  // namespace

GrantCodeRedeemer::GrantCodeRedeemer(std::shared_ptr<AccountClient> client, std::shared_ptr<SessionKeeper> keeper)
    : client_(std::move(client)), keeper_(std::move(keeper)) {}

const Redemption& GrantCodeRedeemer::SignedOutRedemption() {
  static const Redemption signedOut{RedeemResult::SignedOut, BearerWords::Ended};
  return signedOut;
}

Redemption GrantCodeRedeemer::RedeemAsync(const std::string& code, std::stop_token stop) {
  const std::string trimmed = TypedText::Trim(code);
  if (trimmed.empty()) return {RedeemResult::Invalid, "Type or paste the code first."};

  auto [outcome, token] = keeper_->AccessTokenAsync(stop);
  if (!token) return NoToken(outcome);
  // Gives none when no session is held, so a sign-out differs from the noted id just as a sign-in
  // under another id does.
  const auto heldId = [this]() -> std::optional<std::string> {
    const auto current = keeper_->Current();
    return current ? std::optional<std::string>(current->SessionId) : std::nullopt;
  };
  const std::optional<std::string> noted = heldId();

  AccountResult<Empty> answer = client_->RedeemGrantCodeAsync(*token, trimmed, stop);
  if (BearerWords::TokenRefused(answer)) {
    // A refresh now would be spent on a session the user has already left.
    if (heldId() != noted) return SignedOutRedemption();
    const KeeperOutcome refreshed = keeper_->RefreshAsync(stop);
    if (refreshed.State != KeeperState::SignedIn) return NoToken(refreshed);
    // RefreshAsync returns only an outcome, so the new token has to be fetched separately.
    std::tie(outcome, token) = keeper_->AccessTokenAsync(stop);
    if (!token) return NoToken(outcome);
    // The session may have changed while the refresh and the token call blocked; without this
    // second check the code could be redeemed for whoever signed in meanwhile.
    if (heldId() != noted) return SignedOutRedemption();
    answer = client_->RedeemGrantCodeAsync(*token, trimmed, stop);
  }
  return FromAnswer(answer);
}

}  // namespace velkorand::launcher::core::account
