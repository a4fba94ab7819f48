#pragma once
// What the callers of bearer endpoints tell the user when the session keeper gives them no access
// token, or when the service refuses a token that was just refreshed; and how they recognise that
// refusal. Pure functions, safe from any thread.
#include <string>

#include "launcher/core/account/AccountResult.h"
#include "launcher/core/account/KeeperOutcome.h"

namespace velkorand::launcher::core::account {

class BearerWords {
 public:
  static constexpr const char* Ended = "Your sign-in has ended. Sign in again.";
  static constexpr const char* NoAnswer = "The server didn't answer. Check your connection and try again.";
  // A refusal of the token the keeper has just refreshed: the session may still be good, so the
  // user is asked to wait rather than to sign in again.
  static constexpr const char* RefusedAgain = "The server didn't accept your sign-in. Try again in a minute.";

  // The keeper's own problem text, or Ended for a signed-out outcome and NoAnswer for any other.
  static std::string NoToken(const KeeperOutcome& outcome) {
    if (!outcome.Problem.empty()) return outcome.Problem;
    return outcome.State == KeeperState::SignedOut ? Ended : NoAnswer;
  }

  // A 401 "access_token_refused": the caller refreshes once and repeats its call once.
  template <class T>
  static bool TokenRefused(const AccountResult<T>& result) {
    return RefusedWith(result, 401, "access_token_refused");
  }

  template <class T>
  static bool RefusedWith(const AccountResult<T>& result, std::int32_t status, std::string_view word) {
    return result.Kind == AccountResultKind::Refused && result.Status == status && result.Word == word;
  }
};

}  // namespace velkorand::launcher::core::account
