#pragma once
// What the runners read of the rest of the launcher at each start: the platform whose release is
// started, the server chosen now and the user's launch options as currently set. The functions
// are asked on the thread that starts the run. A plain value, copied into each runner.
#include <functional>
#include <optional>
#include <string>

#include "launcher/core/launch/LaunchTarget.h"

namespace velkorand::launcher::core::launch {

struct LaunchSettings {
  // The manifest platform id of this machine ("linux-x64", "macos-arm64", ...), or "unsupported".
  std::string Platform;
  // The target of the server chosen now; none (or no function) when no server is chosen.
  std::function<std::optional<LaunchTarget>()> Target;
  // The "launchOptions" setting as currently set; none, or no function, is no options.
  std::function<std::optional<std::string>()> Options;
};

}  // namespace velkorand::launcher::core::launch
