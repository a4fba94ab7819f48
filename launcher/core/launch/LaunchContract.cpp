/*
 * Builds each argument as one "--name=value" string, the pipe before the origin, adding no quoting
 * or escaping to the values.
 */
#include "launcher/core/launch/LaunchContract.h"

namespace velkorand::launcher::core::launch {

std::vector<std::string> LaunchContract::Arguments(const std::string& pipeName, const std::string& platformOrigin) {
  return {"--launcher-pipe=" + pipeName, "--platform-url=" + platformOrigin};
}

}  // namespace velkorand::launcher::core::launch
