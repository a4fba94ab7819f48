/*
 * Holds the newest grants in a state shared with the background jobs, which copy them out just
 * before saving.
 */
#include "launcher/core/account/LatestGrants.h"

#include "launcher/core/account/SecretStores.h"

namespace velkorand::launcher::core::account {

LatestGrants::LatestGrants(SaveFunction save, LineWriter writer) : state_(std::make_shared<State>()) {
  state_->save = std::move(save);
  state_->writer = writer ? std::move(writer) : LineWriter(&SecretStores::StandardOutput);
}

base::Job LatestGrants::Keep(AccountGrants grants) {
  {
    std::lock_guard lock(state_->latestMutex);
    state_->latest = std::move(grants);
  }
  // The job captures the state and not this object, whose lifetime may be shorter.
  return base::Job::Start("saving the account's grants", [state = state_] {
    std::lock_guard saving(state->saving);
    // Read inside the save lock: whichever save runs last reads the grants of the last Keep.
    std::optional<AccountGrants> newest;
    {
      std::lock_guard lock(state->latestMutex);
      newest = state->latest;
    }
    // latestMutex is already released here, so a slow save doesn't hold up Keep. The optional has
    // a value, because Keep fills it before starting the job and nothing empties it.
    const std::string problem = state->save(*newest);
    if (!problem.empty()) state->writer(problem);
  });
}

std::optional<AccountGrants> LatestGrants::Latest() const {
  std::lock_guard lock(state_->latestMutex);
  return state_->latest;
}

}  // namespace velkorand::launcher::core::account
