/*
 * Checks the sweep that removes temporary files left by interrupted writes. One test fills a
 * folder with whole files, their temporaries and near misses, sweeps it, and compares everything
 * that remains. The other ties the sweep's list of names to the names the stores really use, so
 * that renaming a store's file without updating the list fails here.
 */
#include "launcher/core/files/OwnedTemporaries.h"

#include <algorithm>
#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "launcher/core/account/SessionStores.h"
#include "launcher/core/files/LauncherPaths.h"
#include "launcher/core/updates/SequenceStore.h"
#include "tests/support/TempHome.h"

namespace velkorand::launcher::core::files {
namespace {

namespace fs = std::filesystem;
using ::testing::UnorderedElementsAreArray;

// Exactly 32 lowercase hex digits, the form the sweep must recognise. The upper-case variant
// further down must be left alone.
constexpr std::string_view Hex = "0123456789abcdef0123456789abcdef";

// For "settings.json" this gives ".settings.json.", the 32 digits and then ".tmp".
std::string TemporaryOf(std::string_view name) { return "." + std::string(name) + "." + std::string(Hex) + ".tmp"; }

std::vector<std::string> FilesIn(const fs::path& folder) {
  std::vector<std::string> names;
  // Folders are listed as well as files, which is why the expected list needs "running-games"
  // itself next to the file inside it.
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    names.push_back(fs::relative(entry.path(), folder).string());
  }
  return names;
}

TEST(OwnedTemporariesTest, SweepsTheTemporariesOfTheOwnedFilesOnly) {
  tests::TempHome home;
  const fs::path folder = home.Root() / "settings";
  // What a launcher killed during its writes leaves, beside what must stay.
  for (std::string_view name : OwnedTemporaries::Names) {
    tests::WriteFile(folder / name, "whole");
    tests::WriteFile(folder / TemporaryOf(name), "half");
  }
  const std::vector<std::string> others = {
      "launcher.lock",
      TemporaryOf("notes.json"),                              // not ours
      ".settings.json.0123456789ABCDEF0123456789ABCDEF.tmp",  // not a name Durable makes
      "settings.json." + std::string(Hex) + ".tmp",           // no leading dot
      "access-key-" + std::string(Hex) + ".tmp",              // an older design's, swept elsewhere
      "running-games/" + TemporaryOf("4242"),                 // shared with other launchers
  };
  for (const std::string& name : others) tests::WriteFile(folder / name, "x");
  std::vector<std::string> kept(OwnedTemporaries::Names.begin(), OwnedTemporaries::Names.end());
  kept.insert(kept.end(), others.begin(), others.end());
  kept.push_back("running-games");
  OwnedTemporaries::Sweep(folder.string());
  // The order of a directory listing is unspecified, so only the contents are compared. An extra
  // file fails the test just as a lost one does.
  EXPECT_THAT(FilesIn(folder), UnorderedElementsAreArray(kept));

  // A folder that doesn't exist is no error, and sweeping must not create it.
  OwnedTemporaries::Sweep((home.Root() / "missing").string());
  EXPECT_FALSE(fs::exists(home.Root() / "missing"));
}

TEST(OwnedTemporariesTest, NamesTheFilesTheStoresWrite) {
  const auto owned = [](std::string_view name) {
    return std::find(OwnedTemporaries::Names.begin(), OwnedTemporaries::Names.end(), name) !=
           OwnedTemporaries::Names.end();
  };
  // The lookup finds no variable at all, so the result doesn't depend on the machine's own
  // environment.
  const LauncherPaths paths = LauncherPaths::Resolve(2, "/home/u", "/home/u/.local/share", [](std::string_view) {
    return std::optional<std::string>();
  });
  EXPECT_TRUE(owned(fs::path(paths.SettingsFile).filename().string()));
  EXPECT_TRUE(owned(updates::SequenceStore::FileName));
  EXPECT_TRUE(owned(account::SessionStores::Item.UnixFile));
}

}  // namespace
}  // namespace velkorand::launcher::core::files
