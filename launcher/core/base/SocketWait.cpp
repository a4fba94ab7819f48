/*
 * Blocks in poll until a descriptor is ready, a stop is requested or a deadline passes. Both
 * public calls go through WaitOn, which makes a StopWake for each wait; the stop callback writes
 * to its eventfd, and that wakes poll. Pause is the same wait without a descriptor, so there the
 * timeout is the normal end.
 */
#include "launcher/core/base/SocketWait.h"

#include <cerrno>
#include <cstdint>
#include <functional>
#include <optional>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "launcher/core/base/Cancelled.h"
#include "launcher/core/base/IoError.h"
#include "launcher/core/base/UniqueFd.h"

namespace velkorand::launcher::core::base {
namespace {

// The eventfd that a stop request writes to, for as long as one wait lasts.
class StopWake {
 public:
  explicit StopWake(const std::stop_token& stop) {
    // A token that can never be stopped needs no eventfd, and WaitOn then polls one entry.
    if (!stop.stop_possible()) return;
    fd_.Reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!fd_) {
      const int code = errno;
      throw IoError::FromErrno("can't make a wake descriptor", code);
    }
    const int fd = fd_.Get();
    // If the stop was already requested, the callback runs right here, so a request that arrives
    // after WaitOn's first check still wakes the poll.
    callback_.emplace(stop, [fd] {
      const std::uint64_t one = 1;
      [[maybe_unused]] const ssize_t ignored = ::write(fd, &one, sizeof one);
    });
  }

  int Fd() const noexcept { return fd_.Get(); }

 private:
  UniqueFd fd_;
  // Declared after the descriptor so that it is unregistered before the descriptor closes.
  std::optional<std::stop_callback<std::function<void()>>> callback_;
};

int MillisecondsUntil(const SteadyDeadline& deadline) {
  // With -1, poll waits without end.
  if (!deadline) return -1;
  const auto left = *deadline - std::chrono::steady_clock::now();
  if (left <= std::chrono::steady_clock::duration::zero()) return 0;
  // Round up, so that a wake-up never comes before the deadline and spins.
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  // The cap, about 11.5 days, keeps the value within an int; WaitOn loops and waits again for what
  // is left.
  return ms > 1'000'000'000 ? 1'000'000'000 : static_cast<int>(ms);
}

void WaitOn(int fd, short events, const std::stop_token& stop, const SteadyDeadline& deadline) {
  ThrowIfStopped(stop);
  StopWake wake(stop);
  // poll skips an entry whose descriptor is negative, which is how Pause waits on time and stop
  // alone.
  pollfd fds[2] = {{fd, events, 0}, {wake.Fd(), POLLIN, 0}};
  const nfds_t count = wake.Fd() >= 0 ? 2 : 1;
  for (;;) {
    // Worked out anew on each turn, so a signal that interrupts poll doesn't lengthen the wait.
    const int timeout = MillisecondsUntil(deadline);
    const int n = ::poll(fds, count, timeout);
    if (n < 0) {
      const int code = errno;
      if (code == EINTR) continue;
      throw IoError::FromErrno("can't wait on a socket", code);
    }
    // Checked before readiness, so a stop wins when both come together.
    ThrowIfStopped(stop);
    if (count == 2 && fds[1].revents != 0) throw Cancelled();
    if (fd >= 0 && fds[0].revents != 0) return;
    // Checked after readiness, so a descriptor that is ready as the deadline passes still counts.
    if (deadline && std::chrono::steady_clock::now() >= *deadline) {
      throw IoError("the wait timed out", ETIMEDOUT);
    }
  }
}

}  // namespace

void SocketWait::For(int fd, short events, const std::stop_token& stop, const SteadyDeadline& deadline) {
  WaitOn(fd, events, stop, deadline);
}

void SocketWait::Pause(std::chrono::milliseconds pause, const std::stop_token& stop) {
  try {
    WaitOn(-1, 0, stop, std::chrono::steady_clock::now() + pause);
  } catch (const IoError& error) {
    if (error.Code() != ETIMEDOUT) throw;
  }
}

}  // namespace velkorand::launcher::core::base
