/*
 * Picks the sentence by fixed priority: known words first, then the service's own detail, then a
 * fallback.
 */
#include "launcher/core/account/AccountWords.h"

namespace velkorand::launcher::core::account {

std::string AccountWords::For(std::string_view word, std::string_view detail) {
  if (word == "busy" || word == "signing_unavailable") {
    return "The server can't sign you in right now. Try again in a minute.";
  }
  if (word == "email_capped" || word == "email_rate_limited") return "Currently unavailable, please try again later";
  if (word == "rate_limited") return "Too many tries. Try again later.";
  if (word == "invalid_refresh" || word == "session_expired" || word == "session_revoked") {
    return "Your sign-in has ended. Sign in again.";
  }
  if (word == "account_disabled") return "This account is disabled.";
  // Words tested above ignore the detail; those below give way to it, so a pending deletion shows
  // its fixed sentence only when the detail is empty.
  if (!detail.empty()) return std::string(detail);
  if (word == "account_deletion_pending") {
    return "This account is being deleted. Sign in on the website to keep it.";
  }
  // An unknown word "x" without detail gives "The server refused (x).".
  return "The server refused (" + std::string(word) + ").";
}

}  // namespace velkorand::launcher::core::account
