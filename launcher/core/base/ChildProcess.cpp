#include "launcher/core/base/ChildProcess.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <map>
#include <optional>
#include <set>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

#include "launcher/core/base/IoError.h"
#include "launcher/core/base/ProcessStat.h"

extern char** environ;

namespace velkorand::launcher::core::base {
namespace {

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

}  // namespace

pid_t ChildProcess::Start(const std::string& file, const std::vector<std::string>& arguments,
                          const std::optional<std::string>& workingFolder) {
  Options options;
  if (workingFolder) options.WorkingFolder = *workingFolder;
  return Start(file, arguments, options);
}

pid_t ChildProcess::Start(const std::string& file, const std::vector<std::string>& arguments,
                          const Options& options) {
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 2);
  argv.push_back(const_cast<char*>(file.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!options.WorkingFolder.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.WorkingFolder.c_str());
  if (options.StandardOutput >= 0) posix_spawn_file_actions_adddup2(&actions, options.StandardOutput, 1);
  if (options.StandardError >= 0) posix_spawn_file_actions_adddup2(&actions, options.StandardError, 2);
  // Everything we open is close-on-exec already; this also covers descriptors libraries opened.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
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
  if (options.OwnGroup) {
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

pid_t ChildProcess::StartDetached(const std::string& file, const std::vector<std::string>& arguments,
                                  const std::optional<std::string>& workingFolder) {
  const pid_t pid = Start(file, arguments, workingFolder);
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return pid;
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
      const std::set<pid_t> tree = TreeOf(root, group);
      bool grew = false;
      for (const pid_t pid : tree) {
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

}  // namespace velkorand::launcher::core::base
