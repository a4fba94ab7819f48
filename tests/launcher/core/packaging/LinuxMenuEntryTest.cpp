/*
 * Pins down where the launcher's menu entry lives and how it is removed. The path cases feed
 * PathFor a made-up home and environment, so they touch no disk. The removal cases work on real
 * files in a temporary home and look at the folder afterwards, since Remove reports trouble only
 * by throwing.
 */
#include "launcher/core/packaging/LinuxMenuEntry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "launcher/core/base/IoError.h"
#include "tests/support/TempHome.h"

namespace velkorand::launcher::core::packaging {
namespace {

namespace fs = std::filesystem;

TEST(LinuxMenuEntryTest, LivesInTheUsersApplicationsFolder) {
  struct Case {
    const char* name;
    std::optional<std::string> dataHome;
    std::string path;
  };
  // Only an absolute value is used; the other three fall back to .local/share under the home. The
  // trailing slash in "/srv/data/" must not double up in the result.
  const Case cases[] = {
      {"unset", std::nullopt, "/home/ann/.local/share/applications/velkorand-launcher.desktop"},
      {"empty", "", "/home/ann/.local/share/applications/velkorand-launcher.desktop"},
      {"relative", "data", "/home/ann/.local/share/applications/velkorand-launcher.desktop"},
      {"absolute", "/srv/data/", "/srv/data/applications/velkorand-launcher.desktop"},
  };
  for (const Case& c : cases) {
    const auto env = [&](std::string_view name) -> std::optional<std::string> {
      return name == "XDG_DATA_HOME" ? c.dataHome : std::nullopt;
    };
    EXPECT_EQ(LinuxMenuEntry::PathFor("/home/ann", env), c.path) << c.name;
  }
}

TEST(LinuxMenuEntryTest, RemovesTheEntryItselfAndNothingElse) {
  tests::TempHome home;
  const fs::path applications = home.DataHome() / "applications";
  const fs::path entry = applications / "velkorand-launcher.desktop";
  tests::WriteFile(applications / "other.desktop", "[Desktop Entry]\n");

  // No entry: nothing to do.
  EXPECT_NO_THROW(LinuxMenuEntry::Remove(entry.string()));
  EXPECT_NO_THROW(LinuxMenuEntry::Remove((home.Root() / "no-such-folder/velkorand-launcher.desktop").string()));

  tests::WriteFile(entry, "[Desktop Entry]\nExec=velkorand-launcher\n");
  LinuxMenuEntry::Remove(entry.string());
  // symlink_status looks at the entry itself, so a link left dangling would still count as
  // present.
  EXPECT_FALSE(fs::exists(fs::symlink_status(entry)));

  // A link is removed, never what it points at.
  const fs::path target = home.Path("elsewhere/velkorand-launcher.desktop");
  tests::WriteFile(target, "[Desktop Entry]\n");
  // Creating the link fails if the name is taken, so this relies on the removal above having
  // worked.
  fs::create_symlink(target, entry);
  LinuxMenuEntry::Remove(entry.string());
  EXPECT_FALSE(fs::exists(fs::symlink_status(entry)));
  EXPECT_TRUE(fs::exists(target));
  EXPECT_TRUE(fs::exists(applications / "other.desktop"));
}

TEST(LinuxMenuEntryTest, AnEntryThatCantBeDeletedIsAnError) {
  tests::TempHome home;
  // A folder where the entry belongs can't be unlinked, even by root.
  const fs::path entry = home.DataHome() / "applications/velkorand-launcher.desktop";
  // The child keeps the folder non-empty, so a plain rmdir would fail too; only a recursive delete
  // could clear it, which the last check rules out.
  fs::create_directories(entry / "inside");
  try {
    LinuxMenuEntry::Remove(entry.string());
    FAIL() << "no error";
  } catch (const base::IoError& error) {
    EXPECT_TRUE(std::string(error.what()).starts_with("can't delete " + entry.string())) << error.what();
  }
  EXPECT_TRUE(fs::exists(entry / "inside"));
}

}  // namespace
}  // namespace velkorand::launcher::core::packaging
