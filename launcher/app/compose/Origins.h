#pragma once
// The account and platform service origins this start uses: each from its environment variable
// when that holds a valid https origin, else the origin built into the launcher, with the
// sentence saying why a value was refused. Read once by the composition; a plain value.
#include <string>
#include <string_view>

#include "launcher/core/files/LauncherPaths.h"

namespace velkorand::launcher {

struct Origins {
  std::string Platform;         // the status source of the default (not followed) server
  std::string PlatformProblem;  // "" or why VELKORAND_LAUNCHER_PLATFORM_URL isn't used
  std::string Auth;             // the account service
  std::string AuthProblem;      // "" or why VELKORAND_LAUNCHER_AUTH_URL isn't used

  bool operator==(const Origins&) const = default;

  static constexpr std::string_view PlatformVariable = "VELKORAND_LAUNCHER_PLATFORM_URL";
  static constexpr std::string_view BuiltInPlatform = "https://platform.velkorand.com:8443";

  static Origins Read(const core::files::LauncherPaths::Environment& environment);
};

}  // namespace velkorand::launcher
