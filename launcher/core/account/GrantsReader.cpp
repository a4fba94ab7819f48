/*
 * Reads the grants with a token from the keeper, and after a refused token refreshes the session
 * and asks once more. What comes back is either grants or a sentence for the user, with SignedOut
 * set only when the keeper itself reports that state.
 */
#include "launcher/core/account/GrantsReader.h"

#include "launcher/core/account/AccountWords.h"
#include "launcher/core/account/BearerWords.h"

namespace velkorand::launcher::core::account {
namespace {

GrantsReading NoToken(const KeeperOutcome& outcome) {
  return {std::nullopt, outcome.State == KeeperState::SignedOut, BearerWords::NoToken(outcome)};
}

}  // namespace

GrantsReader::GrantsReader(std::shared_ptr<AccountClient> client, std::shared_ptr<SessionKeeper> keeper)
    : client_(std::move(client)), keeper_(std::move(keeper)) {}

GrantsReading GrantsReader::ReadAsync(std::stop_token stop) {
  auto [outcome, token, sessionId] = keeper_->SessionTokenAsync(stop);
  if (!token) return NoToken(outcome);

  AccountResult<AccountGrants> answer = client_->MeAsync(*token, stop);
  if (BearerWords::TokenRefused(answer)) {
    const KeeperOutcome refreshed = keeper_->RefreshAsync(stop);
    if (refreshed.State != KeeperState::SignedIn) return NoToken(refreshed);
    std::tie(outcome, token, sessionId) = keeper_->SessionTokenAsync(stop);
    if (!token) return NoToken(outcome);
    answer = client_->MeAsync(*token, stop);
  }

  if (answer.IsOk()) {
    // The session id came from the same call as the token, so the name is tied to the session it
    // was read for. This must precede the return, which moves the grants out of the answer.
    keeper_->UseNameAsync(sessionId, answer.Value->Username, stop);
    return {std::move(answer.Value), false, {}};
  }
  // Reached only when the token fetched after a successful refresh is refused too; the keeper
  // still counts as signed in, so SignedOut stays false.
  if (BearerWords::TokenRefused(answer)) return {std::nullopt, false, BearerWords::RefusedAgain};
  if (answer.Kind == AccountResultKind::Refused) {
    return {std::nullopt, false, AccountWords::For(answer.Word, answer.Detail)};
  }
  return {std::nullopt, false, answer.Message};
}

}  // namespace velkorand::launcher::core::account
