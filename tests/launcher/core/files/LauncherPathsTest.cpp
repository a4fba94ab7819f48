/*
 * Checks where the launcher puts its settings, game and log folders. Resolve gets the system
 * number, home folder, local data folder and an environment lookup as arguments, so one machine
 * can check the results for Windows (0), macOS (1) and Linux (2). Join is tested alone for its
 * separator handling. Current is the one call here that depends on the real process environment,
 * so its test sets up a temporary home first.
 */
#include "launcher/core/files/LauncherPaths.h"

#include <map>

#include <gtest/gtest.h>

#include "tests/support/TempHome.h"

namespace velkorand::launcher::core::files {
namespace {

// The map is moved into the returned function, which therefore stays valid after the argument is
// gone. A name that isn't in the map gives nullopt, while a name mapped to "" gives an empty
// string, so tests can tell unset from empty.
LauncherPaths::Environment EnvOf(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
    const auto found = vars.find(std::string(name));
    if (found == vars.end()) return std::nullopt;
    return found->second;
  };
}

TEST(LauncherPathsTest, FoldersPerOperatingSystem) {
  const LauncherPaths windows = LauncherPaths::Resolve(0, "C:\\Users\\p", "C:\\Users\\p\\AppData\\Local", EnvOf({}));
  EXPECT_EQ(windows, (LauncherPaths{"C:\\Users\\p\\AppData\\Local\\Velkorand\\settings",
                                    "C:\\Users\\p\\AppData\\Local\\Velkorand\\game",
                                    "C:\\Users\\p\\AppData\\Local\\Velkorand\\logs",
                                    "C:\\Users\\p\\AppData\\Local\\Velkorand\\settings\\settings.json"}));
  // The XDG variable and the third argument are decoys: neither "/x" nor "/unused" may show up in
  // the macOS paths.
  const LauncherPaths mac = LauncherPaths::Resolve(1, "/Users/p", "/unused", EnvOf({{"XDG_CONFIG_HOME", "/x"}}));
  EXPECT_EQ(mac, (LauncherPaths{"/Users/p/Library/Application Support/Velkorand/settings",
                                "/Users/p/Library/Application Support/Velkorand/game", "/Users/p/Library/Logs/Velkorand",
                                "/Users/p/Library/Application Support/Velkorand/settings/settings.json"}));
  const LauncherPaths onLinux = LauncherPaths::Resolve(
      2, "/home/p", "/unused", EnvOf({{"XDG_CONFIG_HOME", "/cfg"}, {"XDG_DATA_HOME", "/data/"}, {"XDG_STATE_HOME", "/st"}}));
  // The trailing slash of "/data/" must not be doubled, so the game folder is
  // "/data/velkorand/game".
  EXPECT_EQ(onLinux, (LauncherPaths{"/cfg/velkorand", "/data/velkorand/game", "/st/velkorand/logs",
                                  "/cfg/velkorand/settings.json"}));
}

TEST(LauncherPathsTest, LinuxIgnoresEmptyAndRelativeXdgFolders) {
  // Each of these values must count as unset, so the defaults under the home folder apply. A
  // relative folder would otherwise depend on the directory the launcher was started in.
  for (const char* value : {"", "relative/cfg", "./cfg"}) {
    const LauncherPaths paths = LauncherPaths::Resolve(
        2, "/home/p", "/unused", EnvOf({{"XDG_CONFIG_HOME", value}, {"XDG_DATA_HOME", value}, {"XDG_STATE_HOME", value}}));
    EXPECT_EQ(paths.Settings, "/home/p/.config/velkorand") << value;
    EXPECT_EQ(paths.DefaultDataRoot, "/home/p/.local/share/velkorand/game") << value;
    EXPECT_EQ(paths.Logs, "/home/p/.local/state/velkorand/logs") << value;
  }
}

TEST(LauncherPathsTest, Join) {
  EXPECT_EQ(LauncherPaths::Join('/', "/a//", {"b", "c"}), "/a/b/c");
  // The root keeps its one separator: stripping it and joining must give "/x", not "//x" or "x".
  EXPECT_EQ(LauncherPaths::Join('/', "/", {"x"}), "/x");
  // Blanks are part of a name and stay, here on both sides of "b".
  EXPECT_EQ(LauncherPaths::Join('\\', "C:\\a\\", {" b "}), "C:\\a\\ b ");
  EXPECT_EQ(LauncherPaths::Join('/', "/a", {}), "/a");
}

TEST(LauncherPathsTest, CurrentFollowsTheProcessEnvironment) {
  // This must come before Current, which is expected to return folders inside this home.
  tests::TempHome home;
  EXPECT_EQ(LauncherPaths::CurrentOs, 2);
  const LauncherPaths paths = LauncherPaths::Current();
  EXPECT_EQ(paths.Settings, home.ConfigHome().string() + "/velkorand");
  EXPECT_EQ(paths.Logs, home.StateHome().string() + "/velkorand/logs");
  EXPECT_EQ(paths.DefaultDataRoot, home.DataHome().string() + "/velkorand/game");
}

}  // namespace
}  // namespace velkorand::launcher::core::files
