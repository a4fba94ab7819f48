/*
 * Turns the two environment values into the account and platform origins of this start; each
 * picker's warning travels beside its origin and nothing is printed here.
 */
#include "launcher/app/compose/Origins.h"

#include <optional>

#include "launcher/core/account/AuthOrigin.h"
#include "launcher/core/net/ServiceOrigin.h"

namespace velkorand::launcher {

using core::net::PickedOrigin;

Origins Origins::Read(const core::files::LauncherPaths::Environment& environment) {
  const auto value = [&](std::string_view name) -> std::optional<std::string> {
    // Calling an empty function would throw, so no environment at all reads the same as both
    // variables being unset.
    return environment ? environment(name) : std::nullopt;
  };
  const std::optional<std::string> platformValue = value(PlatformVariable);
  const PickedOrigin platform = core::net::ServiceOrigin::PickOrigin(platformValue, BuiltInPlatform, PlatformVariable,
                                                                     "platform origin");
  const std::optional<std::string> authValue = value(core::account::AuthOrigin::kVariable);
  const PickedOrigin auth = core::account::AuthOrigin::Pick(authValue);
  return Origins{platform.Origin, platform.Warning, auth.Origin, auth.Warning};
}

}  // namespace velkorand::launcher
