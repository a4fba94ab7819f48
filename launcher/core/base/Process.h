#pragma once
// A running process the launcher waits for: one it started itself (its child, whose exit code
// the wait collects) or one it opened by id, such as a game an earlier launcher left running
// (seen through a pidfd, which keeps naming that process even once its id is reused; its exit
// code belongs to its own parent). Moving hands the handle over; one thread waits on it at a time.
#include <chrono>
#include <optional>
#include <sys/types.h>

#include "launcher/core/base/UniqueFd.h"

namespace velkorand::launcher::core::base {

class Process {
 public:
  // A process this one started and has not reaped.
  static Process Child(pid_t pid);
  // The process now using `pid`; none when there is none. Throws IoError when it can't be opened.
  static std::optional<Process> Open(pid_t pid);

  Process(Process&&) noexcept = default;
  Process& operator=(Process&&) noexcept = default;

  pid_t Id() const noexcept { return pid_; }
  bool IsChild() const noexcept { return child_; }

  // Whether an opened process has already ended (a zombie counts); a child is asked with a
  // wait that doesn't reap it. Throws IoError.
  bool HasExited() const;

  // Blocks until the process ends. A child is reaped and answers its exit code (128 + the
  // signal that ended it); an opened process answers none. Throws IoError.
  std::optional<int> WaitForExit();

  // Waits at most `timeout` for an opened process to end; answers whether it has. Throws IoError.
  bool ExitsWithin(std::chrono::milliseconds timeout) const;

  // Lets go of the handle; waiting is no longer possible.
  void Release() noexcept;

 private:
  Process(pid_t pid, bool child, UniqueFd handle) : pid_(pid), child_(child), handle_(std::move(handle)) {}

  pid_t pid_ = 0;
  bool child_ = false;
  UniqueFd handle_;  // the pidfd of an opened process
};

}  // namespace velkorand::launcher::core::base
