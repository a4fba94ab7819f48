#pragma once
// Starts programs the launcher hands work to (the folder opener, the game): an argument list and
// no shell, so nothing in an argument is ever interpreted, and no descriptor beyond 0-2 is
// inherited. Safe from any thread.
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
};

}  // namespace velkorand::launcher::core::base
