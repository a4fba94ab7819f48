#pragma once
// The reset window's clock over the system: the monotonic clock of TokenLife, and one timer thread
// per started call. Safe from any thread.
#include "launcher/core/account/IResetWindowClock.h"

namespace velkorand::launcher::core::account {

class SystemResetWindowClock final : public IResetWindowClock {
 public:
  TokenLife::Duration Now() const override;
  std::unique_ptr<IResetWindowTimer> After(std::chrono::milliseconds delay, std::function<void()> callback) override;
};

}  // namespace velkorand::launcher::core::account
