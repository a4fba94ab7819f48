/*
 * Turns one attempt at the lock into the start-up answer, passing the focus to the running
 * launcher when the lock is held elsewhere.
 */
#include "launcher/core/instance/SingleInstance.h"

#include "launcher/core/instance/FocusPipe.h"

namespace velkorand::launcher::core::instance {

InstanceClaim SingleInstance::Claim(const std::string& settingsFolder, const std::optional<std::string>& pipeName,
                                    std::chrono::milliseconds timeout) {
  LockAttempt attempt = InstanceLock::TryTake(settingsFolder);
  switch (attempt.Outcome) {
    case LockOutcome::Taken:
      return InstanceClaim{std::move(attempt.Lock), false, std::nullopt};
    case LockOutcome::HeldElsewhere:
      // Best effort: the running launcher is there whether or not it hears us.
      if (pipeName) FocusPipe::TrySendFocus(*pipeName, timeout);
      return InstanceClaim{nullptr, true, std::nullopt};
    case LockOutcome::Failed:
      break;
  }
  // Lock and AlreadyRunning are both unset here, which tells a failed attempt from the other two
  // answers.
  return InstanceClaim{nullptr, false, std::move(attempt.Error)};
}

}  // namespace velkorand::launcher::core::instance
