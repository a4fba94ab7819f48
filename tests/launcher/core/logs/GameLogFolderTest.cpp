#include "launcher/core/logs/GameLogFolder.h"

#include <map>
#include <optional>

#include <gtest/gtest.h>

#include "tests/support/TempHome.h"

namespace velkorand::launcher::core::logs {
namespace {

struct FolderCase {
  const char* name;
  int os;
  std::optional<std::string> dataHome;
  std::string folder;
};

TEST(GameLogFolderTest, ResolvesTheEngineUserDataFolderPerSystem) {
  const FolderCase cases[] = {
      {"windows", 0, std::nullopt, "C:\\Users\\me\\AppData\\Roaming\\Godot\\app_userdata\\Velkorand\\logs"},
      {"macos", 1, "/ignored", "/Users/me/Library/Application Support/Godot/app_userdata/Velkorand/logs"},
      {"linux with XDG_DATA_HOME", 2, "/data/", "/data/godot/app_userdata/Velkorand/logs"},
      {"linux with a relative XDG_DATA_HOME", 2, "data", "/Users/me/.local/share/godot/app_userdata/Velkorand/logs"},
      {"linux with an empty XDG_DATA_HOME", 2, "", "/Users/me/.local/share/godot/app_userdata/Velkorand/logs"},
      {"linux without XDG_DATA_HOME", 2, std::nullopt, "/Users/me/.local/share/godot/app_userdata/Velkorand/logs"},
  };
  for (const auto& c : cases) {
    const std::string home = c.os == 0 ? "C:\\Users\\me" : "/Users/me/";
    const auto env = [&](std::string_view name) -> std::optional<std::string> {
      if (name == "XDG_DATA_HOME") return c.dataHome;
      return std::nullopt;
    };
    EXPECT_EQ(GameLogFolder::Resolve(c.os, home, "C:\\Users\\me\\AppData\\Roaming\\", env), c.folder) << c.name;
  }
}

TEST(GameLogFolderTest, CurrentFollowsThisUsersDataHome) {
  velkorand::tests::TempHome home;
  EXPECT_EQ(GameLogFolder::Current(), (home.DataHome() / "godot/app_userdata/Velkorand/logs").string());
}

}  // namespace
}  // namespace velkorand::launcher::core::logs
