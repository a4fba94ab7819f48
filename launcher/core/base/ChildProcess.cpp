#include "launcher/core/base/ChildProcess.h"

#include <cerrno>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

#include "launcher/core/base/IoError.h"

extern char** environ;

namespace velkorand::launcher::core::base {

pid_t ChildProcess::Start(const std::string& file, const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 2);
  argv.push_back(const_cast<char*>(file.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Everything we open is close-on-exec already; this also covers descriptors libraries opened.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t pid = -1;
  const int result = posix_spawnp(&pid, file.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (result != 0) throw IoError::FromErrno("can't start " + file, result);
  return pid;
}

pid_t ChildProcess::StartDetached(const std::string& file, const std::vector<std::string>& arguments) {
  const pid_t pid = Start(file, arguments);
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return pid;
}

}  // namespace velkorand::launcher::core::base
