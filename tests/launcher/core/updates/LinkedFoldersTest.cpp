// A link (or a plain file) planted where one of the launcher's folders belongs: every clean-up,
// build, repair, log and uninstall leaves what it leads to exactly as it was, no run that couldn't
// write reads as a success, and the log says what was left alone.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <sstream>

#include "launcher/core/logs/LauncherLog.h"
#include "launcher/core/packaging/LauncherLayout.h"
#include "launcher/core/packaging/LauncherUninstall.h"
#include "tests/launcher/core/updates/InstallerFixture.h"

namespace velkorand::launcher::core::updates::testing {
namespace {

namespace fs = std::filesystem;

// Every entry below a folder, not following links: "d", "f:<bytes>" or "l:<target>".
std::map<std::string, std::string> Snapshot(const fs::path& top) {
  std::map<std::string, std::string> tree;
  const auto describe = [](const fs::path& path) -> std::string {
    const fs::file_status status = fs::symlink_status(path);
    if (fs::is_symlink(status)) return "l:" + fs::read_symlink(path).string();
    if (fs::is_directory(status)) return "d";
    return "f:" + tests::ReadFile(path) + ":" + std::to_string(tests::ModeOf(path));
  };
  tree["."] = describe(top);
  if (fs::is_directory(fs::symlink_status(top))) {
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(top)) {
      tree[fs::relative(entry.path(), top).string()] = describe(entry.path());
    }
  }
  return tree;
}

// Where the planted thing stands.
enum class Place { Versions, Manifests, VersionFolder, Partial, VersionSubfolder, Log, LauncherFolder };

struct PlantCase {
  const char* Name;
  Place Where;
  bool FileInstead;            // a regular file where a folder belongs, instead of a link
  const char* LeftAloneLine;   // what the log says was left alone; null: nothing to say
  bool UpdateRefused;          // the update to 0.43.0 fails with the link sentence
  bool RepairRefused;          // the repair fails with the link sentence
  // A stray file inside "versions" is the launcher's own entry, which clean-up and repair delete
  // as they should; everything else planted stays.
  bool Survives = true;
};

std::ostream& operator<<(std::ostream& out, const PlantCase& row) { return out << row.Name; }

class LinkedFoldersTest : public InstallerFixture, public ::testing::WithParamInterface<PlantCase> {
 protected:
  void SetUp() override {
    InstallerFixture::SetUp();
    saved_ = std::clog.rdbuf(clogLines_.rdbuf());
    places_ = packaging::LauncherUninstall::LinuxPlaces(home_.Home().string(), files::LauncherPaths::ProcessEnvironment,
                                                         root_.string());
    canary_ = home_.Path("canary");
    // Looks like what each folder would hold, so that a followed link would be acted on.
    tests::WriteFile(canary_ / "0.40.0/game.pck", "someone else's");
    tests::WriteFile(canary_ / "0.43.0~partial/half.pck", "half");
    tests::WriteFile(canary_ / "0.40.0.json", "{}");
    tests::WriteFile(canary_ / "builds/41/velkorand-launcher", "not ours");
    tests::WriteFile(canary_ / "41.files", "list");
    tests::WriteFile(canary_ / "Velkorand.pck", SmallRelease().Files[1].Content);
    tests::WriteFile(canary_ / "shared.bin", SmallRelease().Files[2].Content);
    tests::WriteFile(canary_ / "photo.jpg", "two photos");
    canaryFile_ = home_.Path("canary-file");
    tests::WriteFile(canaryFile_, "a file of someone's");
  }
  void TearDown() override {
    std::clog.rdbuf(saved_);
    InstallerFixture::TearDown();
  }

  fs::path PlacePath(Place where) const {
    switch (where) {
      case Place::Versions: return root_ / "versions";
      case Place::Manifests: return root_ / "manifests";
      case Place::VersionFolder: return Version("0.42.1");
      case Place::Partial: return Version("0.43.0~partial");
      case Place::VersionSubfolder: return Version("0.42.1") / "data";
      case Place::Log: return fs::path(places_.Logs) / "launcher.log";
      case Place::LauncherFolder: return places_.LauncherDir;
    }
    return {};
  }

  void Plant(const PlantCase& row) {
    const fs::path at = PlacePath(row.Where);
    fs::create_directories(at.parent_path());
    fs::remove_all(at);
    if (row.FileInstead) {
      fs::copy_file(canaryFile_, at);
      planted_ = at;
    } else if (row.Where == Place::Log) {
      fs::create_symlink(canaryFile_, at);
      planted_ = canaryFile_;
    } else {
      fs::create_directory_symlink(canary_, at);
      planted_ = canary_;
    }
  }

  // A run that answers success made a real folder current that holds its release.
  void ExpectHonest(const InstallOutcome& outcome, const TestRelease& release, const char* run) {
    const bool success = outcome.Result == InstallResult::Installed || outcome.Result == InstallResult::Repaired ||
                         outcome.Result == InstallResult::Verified || outcome.Result == InstallResult::UpToDate;
    if (!success) return;
    const std::optional<std::string> current = Pointer("current");
    ASSERT_TRUE(current) << run;
    ASSERT_TRUE(fs::is_directory(fs::symlink_status(root_ / "versions"))) << run;
    ASSERT_TRUE(fs::is_directory(fs::symlink_status(Version(*current)))) << run << " " << *current;
    for (const GameFile& file : release.Files) {
      fs::path path = Version(*current);
      for (const fs::path& part : fs::path(file.Path)) {
        path /= part;
        if (part != fs::path(file.Path).filename()) {
          ASSERT_FALSE(fs::is_symlink(path)) << run << " " << path;
        }
      }
      if (!file.Link) {
        EXPECT_EQ(tests::ReadFile(path), file.Content) << run << " " << path;
      }
    }
  }

  void ExpectLinkSentence(const InstallOutcome& outcome, const char* run) {
    EXPECT_EQ(outcome.Result, InstallResult::Failed) << run;
    ASSERT_TRUE(outcome.Facts) << run;
    EXPECT_EQ(outcome.Facts->Failure, FailureKind::DiskError) << run;
    EXPECT_THAT(outcome.Reason.value_or(""), ::testing::HasSubstr(PlacePath(GetParam().Where).string())) << run;
    EXPECT_THAT(outcome.Reason.value_or(""), ::testing::HasSubstr("doesn't follow a link there")) << run;
    EXPECT_THAT(outcome.Reason.value_or(""), ::testing::HasSubstr("dataRoot")) << run;
  }

  std::stringstream clogLines_;
  std::streambuf* saved_ = nullptr;
  packaging::UninstallPlaces places_;
  fs::path canary_;
  fs::path canaryFile_;
  fs::path planted_;
};

TEST_P(LinkedFoldersTest, NothingIsFollowedAndNothingReadsAsSuccessForARunThatWroteNowhere) {
  const PlantCase& row = GetParam();
  const TestRelease installed = SmallRelease("0.42.1");
  Publish(installed);
  ASSERT_EQ(Update().Result, InstallResult::Installed);
  tests::WriteFile(Version("0.41.0") / "old.pck", "old");  // something for the clean-up to delete
  tests::WriteFile(fs::path(places_.LauncherDir) / "builds/40/velkorand-launcher", "an old build");
  Plant(row);
  const std::map<std::string, std::string> before = Snapshot(planted_);

  Installer().CleanUp();

  const InstallOutcome repaired = Repair();
  ExpectHonest(repaired, installed, "repair");
  if (row.RepairRefused) ExpectLinkSentence(repaired, "repair");
  if (row.Where == Place::VersionSubfolder) {
    EXPECT_EQ(repaired.Result, InstallResult::Repaired);
    EXPECT_THAT(repaired.Damaged.value_or(std::vector<std::string>{}), ::testing::Contains("data/Velkorand.pck"));
    if (!row.FileInstead) {
      EXPECT_THAT(repaired.Damaged.value_or(std::vector<std::string>{}), ::testing::Contains("data"));
    }
  }

  const TestRelease next = SmallRelease("0.43.0");
  Publish(next);
  const InstallOutcome updated = Update();
  ExpectHonest(updated, next, "update");
  if (row.UpdateRefused) ExpectLinkSentence(updated, "update");
  // A link among the version folders goes as the link itself.
  GameRoot(root_.string()).DeleteStalePartials("0.44.0");
  Installer().CleanUp();

  packaging::LauncherLayout layout(files::Durable::Default(), places_.LauncherDir, false);
  const fs::path source = home_.Path("source-launcher");
  tests::WriteFile(source, "build 42");
  try {
    layout.Stage(42, {{"velkorand-launcher", [source] { return base::UniqueFd::Open(source.string(), O_RDONLY); }, true}});
    EXPECT_NE(row.Where, Place::LauncherFolder);
  } catch (const base::IoError& error) {
    EXPECT_EQ(row.Where, Place::LauncherFolder) << error.what();
    EXPECT_THAT(error.what(), ::testing::HasSubstr("doesn't follow a link there"));
  }
  layout.CleanUp(std::nullopt, std::nullopt);
  layout.Unstage(1, std::nullopt);

  for (const bool lockHeld : {false, true}) {
    std::stringbuf console;
    auto launcherLog = logs::LauncherLog::Start(places_.Logs, lockHeld, nullptr, &console);
    launcherLog->Install();
    std::cout << "[TEST] a line of this run\n";
    launcherLog->Dispose();
    if (row.Where == Place::Log && !row.FileInstead && !lockHeld) {
      EXPECT_THAT(console.str(), ::testing::HasSubstr("doesn't write through: moved aside"));
    }
  }
  std::clog.rdbuf(clogLines_.rdbuf());  // Dispose put the console stream back

  if (!row.FileInstead) {
    // Removing "versions" or "manifests" is what an uninstall is for; only what a link leads to
    // must stay.
    packaging::LauncherUninstall uninstall(places_, [] { return false; }, [] { return true; }, {}, {}, {});
    uninstall.Run({true, false});
  }

  if (row.Survives) {
    EXPECT_EQ(Snapshot(planted_), before);
  }
  if (row.LeftAloneLine != nullptr) {
    EXPECT_THAT(clogLines_.str(), ::testing::HasSubstr(row.LeftAloneLine));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Places, LinkedFoldersTest,
    ::testing::Values(
        PlantCase{"VersionsLink", Place::Versions, false, "versions is left alone", true, true},
        PlantCase{"ManifestsLink", Place::Manifests, false, "manifests is left alone", true, true},
        PlantCase{"VersionFolderLink", Place::VersionFolder, false, nullptr, false, true},
        PlantCase{"PartialLink", Place::Partial, false, nullptr, true, false},
        PlantCase{"VersionSubfolderLink", Place::VersionSubfolder, false, nullptr, false, false},
        PlantCase{"LogLink", Place::Log, false, nullptr, false, false},
        PlantCase{"LauncherFolderLink", Place::LauncherFolder, false, "launcher is left alone", false, false},
        PlantCase{"VersionsFile", Place::Versions, true, "versions is left alone", true, true},
        PlantCase{"ManifestsFile", Place::Manifests, true, "manifests is left alone", true, true},
        PlantCase{"VersionFolderFile", Place::VersionFolder, true, nullptr, false, true},
        PlantCase{"PartialFile", Place::Partial, true, nullptr, true, false, false},
        PlantCase{"VersionSubfolderFile", Place::VersionSubfolder, true, nullptr, false, false, false},
        PlantCase{"LauncherFolderFile", Place::LauncherFolder, true, "launcher is left alone", false, false}),
    [](const ::testing::TestParamInfo<PlantCase>& info) { return std::string(info.param.Name); });

// A repair killed while it deleted the damaged folder left part of it behind; the next run, of
// whatever kind, finishes that clean-up before it does anything else.
class LeftoverTest : public InstallerFixture, public ::testing::WithParamInterface<const char*> {};

TEST_P(LeftoverTest, TheNextRunOfAnyKindCleansUpWhatAKilledRunLeft) {
  const std::string run = GetParam();
  const TestRelease release = SmallRelease("0.42.1");
  Publish(release);
  ASSERT_EQ(Update().Result, InstallResult::Installed);
  // What the killed repair leaves: the rebuilt copy current, the damaged folder half deleted
  // (its kept manifest already gone, some of its files still there).
  const fs::path damaged = Version("0.42.1");
  fs::rename(damaged, Version("0.42.1~1"));
  fs::copy_file(root_ / "manifests/0.42.1.json", root_ / "manifests/0.42.1~1.json");
  fs::remove(root_ / "manifests/0.42.1.json");
  GameRoot(root_.string()).WritePointer("current", "0.42.1~1");
  tests::WriteFile(damaged / "data/Velkorand.pck", std::string(4096, 'x'));

  installer_.reset();
  InstallOutcome outcome;
  if (run == std::string("check")) outcome = Check();
  if (run == std::string("update")) outcome = Update();
  if (run == std::string("repair")) outcome = Repair();
  if (run == std::string("launcher")) {
    stager_ = std::make_shared<TestStager>();
    Installer().StageLauncherAsync({});
  }
  if (run != std::string("launcher")) {
    EXPECT_THAT(outcome.Result, ::testing::AnyOf(InstallResult::UpToDate, InstallResult::Verified)) << run;
  }
  EXPECT_FALSE(fs::exists(fs::symlink_status(damaged))) << run;
  EXPECT_TRUE(fs::is_directory(Version("0.42.1~1"))) << run;
}

INSTANTIATE_TEST_SUITE_P(Runs, LeftoverTest, ::testing::Values("check", "update", "repair", "launcher"));


// Under a wide-open umask the game root's folders and the game's files, and the launcher build
// folders, get their own modes: nobody else may rename a verified file before it starts or swap
// the build that the next start runs.
class LayoutModesTest : public InstallerFixture {};

TEST_F(LayoutModesTest, FoldersAndFilesOfTheLayoutIgnoreTheUmask) {
  const mode_t old = ::umask(0);
  fs::remove_all(root_);
  Publish(SmallRelease("0.42.1"));
  const InstallOutcome installed = Update();
  packaging::LauncherLayout layout(files::Durable::Default(), home_.Path("launcher-folder").string(), false);
  const fs::path source = home_.Path("source-launcher");
  tests::WriteFile(source, "build 41");
  layout.Stage(41, {{"velkorand-launcher", [source] { return base::UniqueFd::Open(source.string(), O_RDONLY); }, true}});
  ::umask(old);
  ASSERT_EQ(installed.Result, InstallResult::Installed);

  std::vector<fs::path> walked{root_, root_ / "versions", root_ / "manifests", Version("0.42.1"), Version("0.42.1") / "data",
                               home_.Path("launcher-folder") / "builds", home_.Path("launcher-folder") / "builds/41"};
  for (const fs::path& folder : walked) EXPECT_EQ(tests::ModeOf(folder), 0755u) << folder;
  for (const GameFile& file : SmallRelease("0.42.1").Files) {
    if (!file.Link) {
      EXPECT_EQ(tests::ModeOf(Version("0.42.1") / file.Path), file.Exec ? 0755u : 0644u) << file.Path;
    }
  }
  EXPECT_EQ(tests::ModeOf(home_.Path("launcher-folder") / "builds/41/velkorand-launcher"), 0755u);
}

}  // namespace
}  // namespace velkorand::launcher::core::updates::testing
