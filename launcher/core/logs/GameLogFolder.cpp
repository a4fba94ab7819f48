/*
 * Resolve picks one of three folder layouts purely from its arguments, so it answers for any
 * system; Current feeds it this process's own values.
 */
#include "launcher/core/logs/GameLogFolder.h"

#include <optional>

namespace velkorand::launcher::core::logs {

using files::LauncherPaths;

std::string GameLogFolder::Resolve(int os, std::string_view home, std::string_view roaming,
                                   const LauncherPaths::Environment& env) {
  const char sep = LauncherPaths::SeparatorOf(os);
  if (os == 0) return LauncherPaths::Join(sep, roaming, {"Godot", "app_userdata", "Velkorand", "logs"});
  if (os == 1) {
    return LauncherPaths::Join(sep, home,
                               {"Library", "Application Support", "Godot", "app_userdata", "Velkorand", "logs"});
  }
  // An empty std::function throws when called, so without a reader the variable counts as unset.
  std::optional<std::string> data = env ? env("XDG_DATA_HOME") : std::nullopt;
  // A relative value is ignored, as the XDG specification asks: "data" with home /home/a gives
  // /home/a/.local/share.
  if (!data || data->empty() || data->front() != '/') data = LauncherPaths::Join(sep, home, {".local", "share"});
  // The engine's folder is lower-case here, unlike in the two branches above.
  return LauncherPaths::Join(sep, *data, {"godot", "app_userdata", "Velkorand", "logs"});
}

std::string GameLogFolder::Current() {
  const std::string home = LauncherPaths::HomeFolder();
  // The roaming folder only matters on Windows; elsewhere it is the configuration home.
  std::optional<std::string> roaming = LauncherPaths::ProcessEnvironment("XDG_CONFIG_HOME");
  if (!roaming || roaming->empty() || roaming->front() != '/') roaming = LauncherPaths::Join('/', home, {".config"});
  return Resolve(LauncherPaths::CurrentOs, home, *roaming, LauncherPaths::ProcessEnvironment);
}

}  // namespace velkorand::launcher::core::logs
