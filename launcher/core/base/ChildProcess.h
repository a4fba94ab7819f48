#pragma once
// Starts programs the launcher hands work to (the folder opener, the game, a checkout's build):
// an argument list and no shell, so nothing in an argument is ever interpreted, and no
// descriptor beyond 0-2 is inherited. Safe from any thread.
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace velkorand::launcher::core::base {

class ChildProcess {
 public:
  // How the child starts, beyond its file and arguments. The defaults keep the launcher's own
  // folder, standard streams and process group.
  struct Options {
    std::string WorkingFolder;  // empty: the launcher's own
    int StandardOutput = -1;    // a descriptor that becomes the child's 1; -1: the launcher's own
    int StandardError = -1;     // a descriptor that becomes the child's 2; -1: the launcher's own
    bool OwnGroup = false;      // the child leads a new process group, so its whole group can be ended
  };

  // Starts `file` (looked up on PATH when it has no "/") with `arguments` (argv[1…]) and answers
  // its process id; throws IoError when it can't be started (a missing file or working folder,
  // a file that can't be run). With a working folder the child starts in it.
  static pid_t Start(const std::string& file, const std::vector<std::string>& arguments,
                     const std::optional<std::string>& workingFolder = std::nullopt);
  static pid_t Start(const std::string& file, const std::vector<std::string>& arguments, const Options& options);

  // Starts it and reaps it on a background thread when it ends, so no zombie is left behind.
  static pid_t StartDetached(const std::string& file, const std::vector<std::string>& arguments,
                             const std::optional<std::string>& workingFolder = std::nullopt);

  // Kills `root`, every process of its group and every process descended from it, also those
  // that made groups or sessions of their own. Each is stopped first, so none can start another
  // behind the kill; the root itself is left for its parent to reap. Failures to signal a
  // process (one that ended meanwhile) are ignored.
  static void KillTree(pid_t root) noexcept;
};

}  // namespace velkorand::launcher::core::base
