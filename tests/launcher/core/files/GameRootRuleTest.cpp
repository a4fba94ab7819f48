/*
 * Checks which folders may serve as the game data root. Refusal gives the reason against a path,
 * or nothing. Choose uses it to pick between the configured root and the default, with a note when
 * the setting was passed over. IsHomeOrAbove answers for a folder that is already open. The cases
 * run from unsafe settings read out of a real settings file, through the wording of each reason,
 * to folders that must be allowed.
 */
#include "launcher/core/files/GameRootRule.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "launcher/core/files/SettingsStore.h"
#include "tests/support/Need.h"
#include "tests/support/TempHome.h"
#include "tests/support/UnsafeGameRoot.h"

namespace velkorand::launcher::core::files {
namespace {

namespace fs = std::filesystem;

class GameRootRuleUnsafeTest : public ::testing::TestWithParam<std::string> {
 protected:
  tests::TempHome home_;
  // Built from home_, so it must stay declared after it: members are initialized in the order of
  // declaration.
  std::string default_ = (home_.DataHome() / "velkorand/game").string();
};

TEST_P(GameRootRuleUnsafeTest, ASettingThatNamesHomeOrAboveIsNotUsedAndTheFileKeepsIt) {
  tests::UnsafeGameRoot root(GetParam(), home_);
  VELKORAND_NEED(root.Missing().empty(), root.Missing());

  // As the launcher reads its settings: the file names the root, the rule refuses it.
  const std::string settingsFile = (home_.ConfigHome() / "velkorand/settings.json").string();
  nlohmann::ordered_json json{{"schema", 1}, {"dataRoot", root.Path()}};
  const std::string text = json.dump(2);
  tests::WriteFile(settingsFile, text);
  const LoadedSettings loaded = SettingsStore(settingsFile).Load();
  // Loading keeps the unsafe root as written; refusing it is left to the rule, not to the settings
  // reader.
  ASSERT_EQ(loaded.Settings.DataRoot, root.Path());

  EXPECT_TRUE(GameRootRule::Refusal(root.Path(), home_.Home().string()).has_value());
  const GameRootChoice choice = GameRootRule::Choose(loaded.Settings.DataRoot, default_, home_.Home().string());
  EXPECT_EQ(choice.Root, default_);
  // The note is how the user learns that the setting was passed over. It must name the refused
  // path at the start and the root used instead at the end; the reason between them varies by
  // case.
  ASSERT_TRUE(choice.Note.has_value());
  const std::string opening = "[LAUNCHER] dataRoot \"" + root.Path() + "\" in settings.json isn't used because ";
  EXPECT_TRUE(choice.Note->starts_with(opening)) << *choice.Note;
  EXPECT_TRUE(choice.Note->ends_with("; the game data root is " + default_)) << *choice.Note;
  // The user's text stays in the file.
  EXPECT_EQ(tests::ReadFile(settingsFile), text);
}

// The case name becomes part of the test name, so it must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, GameRootRuleUnsafeTest, ::testing::ValuesIn(tests::UnsafeGameRoot::Names()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

struct ReasonCase {
  const char* Name;
  std::string Root;  // "HOME" is the home folder
  std::string Reason;
};

class GameRootRuleReasonTest : public ::testing::TestWithParam<ReasonCase> {
 protected:
  tests::TempHome home_;
};

TEST_P(GameRootRuleReasonTest, SaysWhyARootIsRefused) {
  const ReasonCase& c = GetParam();
  // The cases are built before any fixture exists, so they can't know the temporary home's path.
  // "HOME" is swapped for it here.
  const std::string root = c.Root == "HOME" ? home_.Home().string() : c.Root;
  fs::create_directories(home_.Home());
  EXPECT_EQ(GameRootRule::Refusal(root, home_.Home().string()), c.Reason);
}

// Where the last part is "..", the path can't be resolved while its folders are missing, so it is
// refused. /proc/self/status is a file, so going on to x below it fails with the system's "Not a
// directory".
INSTANTIATE_TEST_SUITE_P(
    Cases, GameRootRuleReasonTest,
    ::testing::Values(ReasonCase{"Empty", "", "it is empty"},
                      ReasonCase{"Relative", "games/velkorand", "it isn't an absolute path"},
                      ReasonCase{"Home", "HOME", "it is the root folder, the home folder or a folder above it"},
                      ReasonCase{"Root", "/", "it is the root folder, the home folder or a folder above it"},
                      ReasonCase{"DotsNotMadeYet", "/nowhere-h33b/x/..",
                                 "it isn't made yet and its path goes through \".\" or \"..\""},
                      ReasonCase{"NotAFolderOnTheWay", "/proc/self/status/x", "it can't be opened (Not a directory)"}),
    [](const ::testing::TestParamInfo<ReasonCase>& info) { return std::string(info.param.Name); });

// Choose must hand back the path exactly as configured, without a note, even when it is a link or
// doesn't exist yet.
TEST(GameRootRule, AllowsFoldersBelowHomeElsewhereAndStillToBeMade) {
  tests::TempHome home;
  const std::string h = home.Home().string();
  fs::create_directories(home.Home() / "games");
  fs::create_directories(home.Root() / "big-disk/velkorand");
  // A player who keeps the game on another disk links to it.
  fs::create_directory_symlink(home.Root() / "big-disk/velkorand", home.Home() / "velkorand-on-big-disk");
  for (const std::string& root :
       {h + "/games", (home.Root() / "big-disk/velkorand").string(), h + "/velkorand-on-big-disk",
        h + "/not-made/yet"}) {
    EXPECT_EQ(GameRootRule::Refusal(root, h), std::nullopt) << root;
    EXPECT_EQ(GameRootRule::Choose(root, "/default", h), (GameRootChoice{root, std::nullopt})) << root;
  }
  // No configured root is the normal case, not a refusal: the default is used and there is no
  // note.
  EXPECT_EQ(GameRootRule::Choose(std::nullopt, "/default", h), (GameRootChoice{"/default", std::nullopt}));
}

TEST(GameRootRule, ChecksTheFolderOpenAsADescriptor) {
  tests::TempHome home;
  fs::create_directories(home.Home() / "games");
  const std::string h = home.Home().string();
  // The home folder itself counts as well as the folders above it: /, the temporary root and the
  // home give true, while games below the home gives false.
  for (const auto& [path, above] : std::vector<std::pair<std::string, bool>>{
           {"/", true}, {home.Root().string(), true}, {h, true}, {h + "/games", false}}) {
    // O_PATH gives a descriptor that identifies the folder without opening it for reading, and the
    // check must manage with that.
    const int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(GameRootRule::IsHomeOrAbove(fd, h), above) << path;
    ::close(fd);
  }
}

}  // namespace
}  // namespace velkorand::launcher::core::files
