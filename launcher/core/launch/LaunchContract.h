#pragma once
// The arguments the launcher always gives the game, ahead of the user's own options: the run's
// pipe, over which the game asks for its tokens, and the chosen server's platform origin. Pure
// functions, safe from any thread.
#include <string>
#include <vector>

namespace velkorand::launcher::core::launch {

class LaunchContract {
 public:
  // "--launcher-pipe=<pipe name>", then "--platform-url=<platform origin>".
  static std::vector<std::string> Arguments(const std::string& pipeName, const std::string& platformOrigin);
};

}  // namespace velkorand::launcher::core::launch
