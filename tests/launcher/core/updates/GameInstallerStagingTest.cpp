/*
 * Runs the game installer with the real launcher stager, so a launcher build named by the manifest
 * is written to a folder on disk and checked there. Each test first calls UseRealStager, then
 * publishes a release that needs build 39 while build 38 runs, and then starts the run through
 * StagingInstaller.
 */
#include "launcher/core/packaging/InstallerStager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "launcher/core/updates/GameInstaller.h"
#include "tests/launcher/core/updates/InstallerFixture.h"

namespace velkorand::launcher::core::updates::testing {
namespace {

// The installer staging through this process's real launcher stager, over the downloads server.
class GameInstallerStagingTest : public InstallerFixture {
 protected:
  // Must come before StagingInstaller, which passes on realStager_ as it stands at that moment.
  // Both stagers append their messages to lines_.
  void UseRealStager(bool maySwap = true) {
    launcherStager_ = std::make_shared<packaging::LauncherStager>(
        packaging::LauncherLayout(files::Durable::Default(), launcherFolder_.string(), false), 38,
        [this](const std::string& line) { lines_.push_back(line); }, std::nullopt, maySwap);
    realStager_ = std::make_shared<packaging::InstallerStager>(
        launcherStager_, [this](const std::string& line) { lines_.push_back(line); });
  }

  // Builds a new installer on every call. Later questions about the same run go to installer_
  // directly, since a new installer would not have that run's mark.
  GameInstaller& StagingInstaller() {
    installer_ = std::make_unique<GameInstaller>(GameRoot(root_.string()), [this] { return Source(); }, sequences_,
                                                 InstallOptions{kPlatform, 38, BuiltInKeys::Release()},
                                                 wall_.Function(), nullptr, realStager_);
    return *installer_;
  }

  // Lies in the temporary home's data folder.
  std::filesystem::path launcherFolder_ = home_.DataHome() / "velkorand" / "launcher";
  std::shared_ptr<packaging::LauncherStager> launcherStager_;
  std::shared_ptr<packaging::InstallerStager> realStager_;
  std::vector<std::string> lines_;
};

TEST_F(GameInstallerStagingTest, ALauncherBelowTheMinimumStagesTheManifestsBuildBesideItself) {
  UseRealStager();
  TestRelease release = SmallRelease();
  release.MinLauncherBuild = 39;
  release.LauncherBuild = 40;
  release.LauncherContent = "#!/bin/sh\necho launcher build 40\n";
  Publish(release);

  const InstallOutcome outcome = StagingInstaller().UpdateAsync({}, {});

  EXPECT_EQ(outcome.Result, InstallResult::LauncherTooOld);
  EXPECT_EQ(outcome.LauncherStaged, 40) << outcome.Reason.value_or("");
  EXPECT_EQ(outcome.Facts->Failure, FailureKind::LauncherStaged);
  EXPECT_TRUE(launcherStager_->Layout().IsStagedAndVerified(40));
  // The minimum is kept in the launcher's own state on disk, next to the staged build.
  EXPECT_EQ(launcherStager_->State().Read().MinLauncherBuild, 39);
  EXPECT_EQ(Pointer("current"), std::nullopt) << "the game waits for the newer launcher";
  // Staging a build first unstages everything above it.
  EXPECT_EQ(installer_->TakeLauncherUnstagedAbove(), (std::pair<bool, std::int64_t>{true, 40}));
  EXPECT_EQ(installer_->TakeLauncherUnstagedAbove(), (std::pair<bool, std::int64_t>{false, 0}));
}

TEST_F(GameInstallerStagingTest, ALauncherThatMayNotSwapUnstagesAndSaysSo) {
  // With maySwap false the stager may not replace the launcher, so build 40 is offered but not
  // staged.
  UseRealStager(false);
  TestRelease release = SmallRelease();
  release.MinLauncherBuild = 39;
  release.LauncherBuild = 40;
  Publish(release);

  const InstallOutcome outcome = StagingInstaller().CheckAsync({}, {});

  EXPECT_EQ(outcome.Facts->Failure, FailureKind::NoLauncherUpdate);
  EXPECT_EQ(outcome.LauncherOffered, 40);
  EXPECT_FALSE(launcherStager_->Layout().IsStagedAndVerified(40));
  EXPECT_EQ(installer_->TakeLauncherUnstagedAbove(), (std::pair<bool, std::int64_t>{true, 40}));
}

}  // namespace
}  // namespace velkorand::launcher::core::updates::testing
