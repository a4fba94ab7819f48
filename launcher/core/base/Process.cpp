/*
 * Waits for a process in one of two ways, chosen by child_: a child through the wait calls on its
 * id, any other process by polling a pidfd. Both end in WaitForExit, which learns an exit code
 * only for a child. After a child is reaped or Release is called, neither way is left, and a
 * further wait throws EBADF.
 */
#include "launcher/core/base/Process.h"

#include <cerrno>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include "launcher/core/base/IoError.h"

namespace velkorand::launcher::core::base {

Process Process::Child(pid_t pid) { return Process(pid, true, UniqueFd()); }

std::optional<Process> Process::Open(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  // A pidfd is always close-on-exec. Called through syscall(2): this C library's header declares
  // pidfd_open without C linkage for C++.
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) {
    const int error = errno;
    // No process has this id, which is an answer and not a failure.
    if (error == ESRCH) return std::nullopt;
    throw IoError::FromErrno(fmt::format("can't open process {}", pid), error);
  }
  return Process(pid, false, UniqueFd(fd));
}

namespace {

// Waits up to `timeout` (-1: without end) for a pidfd to say its process ended.
bool PollExit(int pidfd, pid_t pid, int timeout) {
  pollfd entry{pidfd, POLLIN, 0};
  for (;;) {
    const int ready = ::poll(&entry, 1, timeout);
    // A pidfd becomes readable when its process ends; nothing is read from it, so later polls
    // answer the same.
    if (ready > 0) return true;
    if (ready == 0) return false;
    const int error = errno;
    if (error != EINTR) throw IoError::FromErrno(fmt::format("can't wait for process {}", pid), error);
  }
}

}  // namespace

bool Process::HasExited() const {
  if (child_) {
    siginfo_t info{};
    // WNOWAIT leaves the exit status in place for WaitForExit to collect. While the child still
    // runs, WNOHANG makes the call succeed with si_pid at 0, so the comparison below gives false.
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) < 0) {
      const int error = errno;
      throw IoError::FromErrno(fmt::format("can't ask after process {}", pid_), error);
    }
    return info.si_pid == pid_;
  }
  return ExitsWithin(std::chrono::milliseconds(0));
}

bool Process::ExitsWithin(std::chrono::milliseconds timeout) const {
  if (!handle_) throw IoError(fmt::format("process {} was let go", pid_), EBADF);
  return PollExit(handle_.Get(), pid_, static_cast<int>(timeout.count()));
}

std::optional<int> Process::WaitForExit() {
  if (child_) {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0) {
      const int error = errno;
      if (error != EINTR) throw IoError::FromErrno(fmt::format("can't wait for process {}", pid_), error);
    }
    // Once reaped, the id may be given to another process, so it must not be waited on again.
    child_ = false;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // A child ended by SIGKILL (9) answers 137.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return status;
  }
  if (!handle_) throw IoError(fmt::format("process {} was let go", pid_), EBADF);
  PollExit(handle_.Get(), pid_, -1);
  return std::nullopt;
}

void Process::Release() noexcept {
  handle_.Reset();
  child_ = false;
}

}  // namespace velkorand::launcher::core::base
