#include "launcher/core/base/ChildProcess.h"

#include <cerrno>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

#include "launcher/core/base/IoError.h"

extern char** environ;

namespace velkorand::launcher::core::base {

pid_t ChildProcess::Start(const std::string& file, const std::vector<std::string>& arguments,
                          const std::optional<std::string>& workingFolder) {
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 2);
  argv.push_back(const_cast<char*>(file.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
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
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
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

}  // namespace velkorand::launcher::core::base
