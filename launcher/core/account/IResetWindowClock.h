#pragma once
// The clock of the sign-in's reset window: the monotonic now, and a one-shot timer that ends the
// window. Both may be used from any thread.
#include <chrono>
#include <functional>
#include <memory>

#include "launcher/core/account/TokenLife.h"

namespace velkorand::launcher::core::account {

// A started one-shot call. Disposing it cancels a call that has not begun; it may be disposed from
// inside its own callback, but not from two threads at once. Destroying it disposes it.
class IResetWindowTimer {
 public:
  virtual ~IResetWindowTimer() = default;
  virtual void Dispose() = 0;
};

class IResetWindowClock {
 public:
  virtual ~IResetWindowClock() = default;
  // The monotonic clock, as a span from its own origin (the TokenLife form).
  virtual TokenLife::Duration Now() const = 0;
  // Calls `callback` once, on a worker thread, when `delay` has passed.
  virtual std::unique_ptr<IResetWindowTimer> After(std::chrono::milliseconds delay, std::function<void()> callback) = 0;
};

}  // namespace velkorand::launcher::core::account
