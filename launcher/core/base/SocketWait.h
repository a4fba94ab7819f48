#pragma once
// Waits until a non-blocking descriptor is ready, for a stop request or for a deadline. The stop
// request reaches poll through an eventfd that poll watches alongside the descriptor, so a
// dispose on another thread ends a blocked accept or read at once without closing the
// descriptor under its user's feet. Safe from any thread; each call has its own wake descriptor.
#include <chrono>
#include <optional>
#include <stop_token>

namespace velkorand::launcher::core::base {

using SteadyDeadline = std::optional<std::chrono::steady_clock::time_point>;

class SocketWait {
 public:
  // Waits for `events` (POLLIN, POLLOUT) on `fd`. Throws Cancelled on a stop request and
  // IoError with ETIMEDOUT once the deadline has passed; answers when the descriptor is ready
  // (or has an error or hang-up, which the next call on it reports).
  static void For(int fd, short events, const std::stop_token& stop, const SteadyDeadline& deadline);

  // Sleeps for `pause`, ending early with Cancelled on a stop request.
  static void Pause(std::chrono::milliseconds pause, const std::stop_token& stop);
};

}  // namespace velkorand::launcher::core::base
