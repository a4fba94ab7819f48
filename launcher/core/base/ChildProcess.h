#pragma once
// Starts programs the launcher hands work to (the folder opener, the game, the code-signature
// check, a launcher build, a checkout's build): an argument list and no shell, so nothing in an argument is ever
// interpreted, and no descriptor beyond 0-2 is inherited. The static starters are safe from any
// thread. A followed ChildProcess (Spawn) is used by one thread at a time; its waiter and output
// reader run on threads of their own.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace velkorand::launcher::core::base {

class ChildProcess {
 public:
  // Starts `file` (looked up on PATH when it has no "/") with `arguments` (argv[1…]) and answers
  // its process id; throws IoError when it can't be started. With a working folder the child
  // starts in it.
  static pid_t Start(const std::string& file, const std::vector<std::string>& arguments,
                     const std::optional<std::string>& workingFolder = std::nullopt);

  // Starts it and reaps it on a background thread when it ends, so no zombie is left behind.
  static pid_t StartDetached(const std::string& file, const std::vector<std::string>& arguments,
                             const std::optional<std::string>& workingFolder = std::nullopt);

  struct Options {
    std::optional<std::string> WorkingFolder;
    // Standard output and error go to pipes that are read to their end in the background.
    bool CaptureOutput = false;
    // The child leads a process group of its own, so KillGroup also reaches what it started.
    bool OwnProcessGroup = false;
    // Without CaptureOutput: descriptors that become the child's standard output and error, for
    // a caller that reads them itself (-1: the launcher's own).
    int StandardOutput = -1;
    int StandardError = -1;
  };

  // Starts a child that the caller follows; throws IoError when it can't be started. Letting go
  // of it never kills it: a child still running is reaped in the background when it ends.
  static std::unique_ptr<ChildProcess> Spawn(const std::string& file, const std::vector<std::string>& arguments,
                                             const Options& options);

  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  pid_t Pid() const noexcept { return pid_; }
  // Without blocking.
  bool HasExited() const;
  // Blocks until the child ended or `limit` passed; true when it ended.
  bool WaitFor(std::chrono::milliseconds limit) const;
  // Blocks until the child ended.
  void Wait() const;
  // Once it ended: its exit code, or 128 + the signal that ended it.
  std::optional<int> ExitCode() const;
  // SIGKILL to the child's process group (OwnProcessGroup), else to the child; only while it
  // hasn't been reaped, so the signal never reaches a process that took its number later.
  void KillGroup() const noexcept;
  // Kills the child with every process descended from it, also those that left its group or
  // session; only while it hasn't been reaped.
  void KillTree() const noexcept;

  // Kills `root`, every process of its group when it leads one, and every process descended
  // from it. Each is stopped first, so none can start another behind the kill. `root` must be a
  // child not yet reaped (its number can't have gone to another process); failures to signal a
  // process that ended meanwhile are ignored.
  static void KillTree(pid_t root) noexcept;

  struct Output {
    std::string StandardOutput;
    std::string StandardError;
  };
  // The captured output once both streams ended, waiting at most `limit`; none when they didn't
  // end in time or nothing is captured.
  std::optional<Output> CapturedOutput(std::chrono::milliseconds limit) const;

 private:
  struct Exit;
  struct Capture;
  ChildProcess(pid_t pid, bool ownGroup, std::shared_ptr<Exit> exit, std::shared_ptr<Capture> capture);

  pid_t pid_;
  bool ownGroup_;
  std::shared_ptr<Exit> exit_;
  std::shared_ptr<Capture> capture_;
};

}  // namespace velkorand::launcher::core::base
