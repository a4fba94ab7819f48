/*
 * Times the hold from the moment allowed turns true: Update records the inputs, and ShowsNews
 * decides from them.
 */
#include "launcher/core/status/NewsSwap.h"

#include <utility>

namespace velkorand::launcher::core::status {

NewsSwap::NewsSwap(Clock clock) : clock_(std::move(clock)) {}

NewsSwap::Look NewsSwap::Update(bool allowed, bool busy) {
  // Only the change from false to true starts the hold; repeated updates don't prolong it.
  if (allowed && !allowed_) allowedAt_ = clock_();
  allowed_ = allowed;
  busy_ = busy;
  if (allowed && busy) {
    // Allowed at 10 s and updated at 11 s while busy, this leaves 3 s.
    const auto wait = kHold - (clock_() - allowedAt_);
    if (wait > std::chrono::steady_clock::duration::zero()) return {true, wait};
  }
  return {false, std::chrono::steady_clock::duration::zero()};
}

bool NewsSwap::ShowsNews() const {
  if (!allowed_) return false;
  if (!busy_) return true;
  return clock_() - allowedAt_ >= kHold;
}

}  // namespace velkorand::launcher::core::status
