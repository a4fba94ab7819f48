#include "launcher/core/base/ChildProcess.h"

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <set>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "launcher/core/base/Faults.h"
#include "launcher/core/base/IoError.h"
#include "launcher/core/base/ProcessStat.h"
#include "launcher/core/base/UniqueFd.h"
#include "launcher/core/base/WorkGroup.h"

extern char** environ;

namespace velkorand::launcher::core::base {

namespace {

struct Pipe {
  UniqueFd Read;
  UniqueFd Write;
};

Pipe MakePipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    const int code = errno;
    throw IoError::FromErrno("can't make a pipe for a child's output", code);
  }
  return {UniqueFd(fds[0]), UniqueFd(fds[1])};
}

struct Redirect {
  int From = -1;
  int To = -1;
};

pid_t SpawnWith(const std::string& file, const std::vector<std::string>& arguments,
                const std::optional<std::string>& workingFolder, const std::vector<Redirect>& redirects,
                bool ownGroup) {
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 2);
  argv.push_back(const_cast<char*>(file.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // dup2 leaves the new descriptor without close-on-exec, so only the redirected ones survive.
  for (const Redirect& redirect : redirects) posix_spawn_file_actions_adddup2(&actions, redirect.From, redirect.To);
  // Everything we open is close-on-exec already; this also covers descriptors libraries opened.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  if (workingFolder) posix_spawn_file_actions_addchdir_np(&actions, workingFolder->c_str());
  // The launcher ignores SIGPIPE for its own log; a child starts with every signal at its default
  // and none blocked, as if started from a shell.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigfillset(&defaults);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (ownGroup) {
    posix_spawnattr_setpgroup(&attributes, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  posix_spawnattr_setflags(&attributes, flags);
  pid_t pid = -1;
  const int result = posix_spawnp(&pid, file.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (result != 0) throw IoError::FromErrno("can't start " + file, result);
  return pid;
}

// Rounds of looking for processes that appeared behind the last stop; a build that keeps
// starting processes faster than they can be stopped is still ended by the group kill.
constexpr int KillRounds = 16;

// The processes now descended from `root`, or in `group`, with `root` itself.
std::set<pid_t> TreeOf(pid_t root, pid_t group) {
  std::multimap<pid_t, pid_t> children;
  std::set<pid_t> tree{root};
  try {
    for (const pid_t pid : ProcessStat::AllIds()) {
      std::optional<ProcessStat> stat;
      try {
        stat = ProcessStat::Of(pid);
      } catch (const IoError&) {
        continue;
      }
      if (!stat) continue;
      children.emplace(stat->Parent, pid);
      if (group > 0 && stat->Group == group) tree.insert(pid);
    }
  } catch (const IoError&) {
    return tree;
  }
  std::vector<pid_t> open(tree.begin(), tree.end());
  while (!open.empty()) {
    const pid_t parent = open.back();
    open.pop_back();
    const auto [first, last] = children.equal_range(parent);
    for (auto it = first; it != last; ++it) {
      if (tree.insert(it->second).second) open.push_back(it->second);
    }
  }
  return tree;
}

int CodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

// The child's end, learnt by a waiter thread that waits without reaping first, so that a kill
// under the lock never reaches a process that took the number after the child was reaped.
struct ChildProcess::Exit {
  std::mutex Mutex;
  std::condition_variable Ended;
  std::optional<int> Code;

  void Follow(pid_t pid) {
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    std::lock_guard lock(Mutex);
    int status = 0;
    pid_t reaped;
    while ((reaped = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    Code = reaped == pid ? CodeOf(status) : -1;
    Ended.notify_all();
  }
};

// Reads standard output and error to their ends, or until asked to stop (a grandchild that
// escaped the kill may hold a pipe open for ever).
struct ChildProcess::Capture {
  std::mutex Mutex;
  std::condition_variable Done;
  bool Finished = false;
  Output Text;
  UniqueFd Stop;
  std::thread Reader;

  void Run(UniqueFd out, UniqueFd err) {
    std::string outText, errText;
    char buffer[4096];
    while (out || err) {
      pollfd fds[3] = {{Stop.Get(), POLLIN, 0}, {out.Get(), POLLIN, 0}, {err.Get(), POLLIN, 0}};
      if (::poll(fds, 3, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (fds[0].revents != 0) break;
      for (int i = 1; i < 3; ++i) {
        if (fds[i].revents == 0) continue;
        UniqueFd& fd = i == 1 ? out : err;
        const ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
          fd.Reset();
          continue;
        }
        (i == 1 ? outText : errText).append(buffer, static_cast<std::size_t>(n));
      }
    }
    std::lock_guard lock(Mutex);
    Text = {std::move(outText), std::move(errText)};
    Finished = !out && !err;
    Done.notify_all();
  }
};

pid_t ChildProcess::Start(const std::string& file, const std::vector<std::string>& arguments,
                          const std::optional<std::string>& workingFolder) {
  return SpawnWith(file, arguments, workingFolder, {}, false);
}

pid_t ChildProcess::StartDetached(const std::string& file, const std::vector<std::string>& arguments,
                                  const std::optional<std::string>& workingFolder) {
  const pid_t pid = Start(file, arguments, workingFolder);
  // Let go on purpose: the child (a restarted launcher, a file manager) is meant to outlive us, so
  // nothing may wait for its reaper. It touches nothing but its own pid and status, no static or
  // shared object, so it is safe to still run while the process exits.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return pid;
}

std::unique_ptr<ChildProcess> ChildProcess::Spawn(const std::string& file, const std::vector<std::string>& arguments,
                                                  const Options& options) {
  std::optional<Pipe> out, err;
  std::vector<Redirect> redirects;
  std::shared_ptr<Capture> capture;
  if (options.CaptureOutput) {
    out = MakePipe();
    err = MakePipe();
    redirects = {{out->Write.Get(), 1}, {err->Write.Get(), 2}};
    capture = std::make_shared<Capture>();
    capture->Stop = UniqueFd(::eventfd(0, EFD_CLOEXEC));
    if (!capture->Stop) {
      const int code = errno;
      throw IoError::FromErrno("can't make an event for a child's output", code);
    }
  } else {
    if (options.StandardOutput >= 0) redirects.push_back({options.StandardOutput, 1});
    if (options.StandardError >= 0) redirects.push_back({options.StandardError, 2});
  }
  const pid_t pid = SpawnWith(file, arguments, options.WorkingFolder, redirects, options.OwnProcessGroup);

  auto exit = std::make_shared<Exit>();
  WorkGroup::Current().Start("following a child process", [exit, pid](const std::stop_token&) { exit->Follow(pid); });
  if (capture) {
    out->Write.Reset();
    err->Write.Reset();
    capture->Reader = std::thread(
        [capture, o = std::move(out->Read), e = std::move(err->Read)]() mutable {
          RunReportingFaults("reading a child's output", [&] { capture->Run(std::move(o), std::move(e)); });
        });
  }
  return std::unique_ptr<ChildProcess>(new ChildProcess(pid, options.OwnProcessGroup, std::move(exit), std::move(capture)));
}

ChildProcess::ChildProcess(pid_t pid, bool ownGroup, std::shared_ptr<Exit> exit, std::shared_ptr<Capture> capture)
    : pid_(pid), ownGroup_(ownGroup), exit_(std::move(exit)), capture_(std::move(capture)) {}

ChildProcess::~ChildProcess() {
  if (!capture_) return;
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(capture_->Stop.Get(), &one, sizeof one);
  if (capture_->Reader.joinable()) capture_->Reader.join();
}

bool ChildProcess::HasExited() const {
  std::lock_guard lock(exit_->Mutex);
  return exit_->Code.has_value();
}

bool ChildProcess::WaitFor(std::chrono::milliseconds limit) const {
  std::unique_lock lock(exit_->Mutex);
  return exit_->Ended.wait_for(lock, limit, [&] { return exit_->Code.has_value(); });
}

void ChildProcess::Wait() const {
  std::unique_lock lock(exit_->Mutex);
  exit_->Ended.wait(lock, [&] { return exit_->Code.has_value(); });
}

std::optional<int> ChildProcess::ExitCode() const {
  std::lock_guard lock(exit_->Mutex);
  return exit_->Code;
}

void ChildProcess::KillGroup() const noexcept {
  std::lock_guard lock(exit_->Mutex);
  if (exit_->Code) return;
  ::kill(ownGroup_ ? -pid_ : pid_, SIGKILL);
}

void ChildProcess::KillTree() const noexcept {
  std::lock_guard lock(exit_->Mutex);
  if (!exit_->Code) KillTree(pid_);
}

void ChildProcess::KillTree(pid_t root) noexcept {
  if (root <= 0) return;
  pid_t group = -1;
  try {
    if (const std::optional<ProcessStat> stat = ProcessStat::Of(root)) group = stat->Group;
  } catch (...) {
  }
  // Only a group the root leads is its own; the launcher's group is never touched.
  if (group != root) group = -1;
  try {
    // Stopped processes start nothing more, and a stopped parent keeps its children attached to
    // it, so the tree can be walked whole before anything in it dies.
    std::set<pid_t> stopped;
    for (int round = 0; round < KillRounds; ++round) {
      bool grew = false;
      for (const pid_t pid : TreeOf(root, group)) {
        if (stopped.insert(pid).second) {
          ::kill(pid, SIGSTOP);
          grew = true;
        }
      }
      if (!grew) break;
    }
    for (const pid_t pid : stopped) ::kill(pid, SIGKILL);
  } catch (...) {
    ::kill(root, SIGKILL);
  }
  if (group > 0) ::killpg(group, SIGKILL);
}

std::optional<ChildProcess::Output> ChildProcess::CapturedOutput(std::chrono::milliseconds limit) const {
  if (!capture_) return std::nullopt;
  std::unique_lock lock(capture_->Mutex);
  if (!capture_->Done.wait_for(lock, limit, [&] { return capture_->Finished; })) return std::nullopt;
  return capture_->Text;
}

}  // namespace velkorand::launcher::core::base
