/*
 * Checks what a run answers when the release asks for a launcher newer than the running build 38,
 * and how a launcher build is staged apart from a game run. A test publishes a release, calls
 * Update, Check or StageLauncherAsync, then compares the outcome with the calls the test stager
 * recorded. Tests that want a stager set stager_ before their first run; the others leave it
 * unset. An unstaging also leaves a mark in the installer, which TakeLauncherUnstagedAbove hands
 * over once.
 */
#include "launcher/core/updates/GameInstaller.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/core/base/BuildConfig.h"
#include "tests/launcher/core/updates/InstallerFixture.h"

namespace velkorand::launcher::core::updates::testing {
namespace {

// Shared start of every refusal's reason; tests compare it alone or append the ending they expect.
// Its 39 must match the minimum that NeedsNewer sets.
constexpr const char* kTooOld = "this launcher (build 38) is below build 39, which this version needs";

class GameInstallerLauncherTest : public InstallerFixture {
 protected:
  // The minimum stays at 39 while the offered build varies, so a case can also offer a build, such
  // as 38, that doesn't meet the release's own minimum. The content names the build, so two builds
  // differ in their bytes.
  TestRelease NeedsNewer(std::int64_t launcherBuild = 40) {
    TestRelease release = SmallRelease();
    release.MinLauncherBuild = 39;
    release.LauncherBuild = launcherBuild;
    release.LauncherContent = "launcher build " + std::to_string(launcherBuild) + " of the channel";
    return release;
  }
};

// The boundary case: 38 against a minimum of 38 installs, so a launcher is refused when strictly
// below the minimum.
TEST_F(GameInstallerLauncherTest, ABuildEqualToTheMinimumIsNotTooOld) {
  TestRelease release = SmallRelease();
  release.MinLauncherBuild = 38;
  Publish(release);
  EXPECT_EQ(Update().Result, InstallResult::Installed);
}

TEST_F(GameInstallerLauncherTest, WithoutAStagerALauncherBelowTheMinimumIsTooOldAndNothingMore) {
  Publish(NeedsNewer());
  const InstallOutcome outcome = Update();
  EXPECT_EQ(outcome.Result, InstallResult::LauncherTooOld);
  EXPECT_EQ(outcome.Reason, kTooOld);
  // The manifest does name build 40, but with no stager to take it the outcome offers nothing.
  EXPECT_EQ(outcome.LauncherOffered, std::nullopt);
  EXPECT_EQ(outcome.LauncherStaged, std::nullopt);
  EXPECT_EQ(outcome.Facts->Failure, FailureKind::NoLauncherUpdate);
  EXPECT_EQ(outcome.Facts->Version, "0.42.1");
  // The refusal comes before any game file is fetched and leaves no current version behind.
  EXPECT_EQ(BlobRequests(), 0u);
  EXPECT_EQ(Pointer("current"), std::nullopt);
}

TEST_F(GameInstallerLauncherTest, ANewerLauncherBuildIsStagedThroughTheRunsSource) {
  stager_ = std::make_shared<TestStager>();
  const TestRelease release = NeedsNewer();
  Publish(release);

  // A check is enough to stage the launcher build; no update has to be asked for.
  const InstallOutcome outcome = Check();

  EXPECT_EQ(outcome.Result, InstallResult::LauncherTooOld);
  EXPECT_EQ(outcome.Reason, std::string(kTooOld) + ": launcher build 40 is downloaded and is used from the launcher's "
                                                   "next start");
  EXPECT_EQ(outcome.LauncherStaged, 40);
  EXPECT_EQ(outcome.LauncherOffered, 40);
  EXPECT_EQ(outcome.Facts->Failure, FailureKind::LauncherStaged);
  EXPECT_EQ(stager_->minimums, (std::vector<std::int64_t>{39}));
  EXPECT_EQ(stager_->staged, (std::vector<std::int64_t>{40}));
  // Rounds up to whole chunks of 8 bytes: the content is 15 + 2 + 15 = 32 bytes, so (32 + 7) / 8 =
  // 4 requests. A fetched game chunk would raise the count.
  EXPECT_EQ(BlobRequests(), (release.LauncherContent.size() + 7) / 8) << "the launcher build's chunks";
  const std::vector<InstallProgress> progress = Progress();
  ASSERT_FALSE(progress.empty());
  for (const InstallProgress& report : progress) {
    EXPECT_EQ(report.Phase, InstallPhase::Launcher);
    EXPECT_EQ(report.Reason, kTooOld);
  }
  EXPECT_EQ(progress.back().Done, progress.back().Total);
}

struct BelowMinimumCase {
  std::string Name;
  // Also the build expected in LauncherOffered, which is set even when staging comes to nothing.
  std::int64_t LauncherBuild;
  bool MaySwap;
  bool StageFails;
  FailureKind Failure;
  // The ending that follows kTooOld, not the whole reason.
  std::string Reason;
  // Whether the stager is told to unstage and the installer keeps a mark for it.
  bool Unstaged;
};

class BelowMinimumTest : public GameInstallerLauncherTest, public ::testing::WithParamInterface<BelowMinimumCase> {};

TEST_P(BelowMinimumTest, WhatCameOfStagingDecidesTheReason) {
  const BelowMinimumCase& c = GetParam();
  stager_ = std::make_shared<TestStager>();
  stager_->maySwap = c.MaySwap;
  // The message given here reappears in parentheses at the end of the StagingFails row's reason.
  if (c.StageFails) stager_->failWith = std::make_exception_ptr(ChunkRefusedException("a chunk was refused", false));
  Publish(NeedsNewer(c.LauncherBuild));

  const InstallOutcome outcome = Update();

  EXPECT_EQ(outcome.Result, InstallResult::LauncherTooOld);
  EXPECT_EQ(outcome.Reason, std::string(kTooOld) + c.Reason);
  EXPECT_EQ(outcome.Facts->Failure, c.Failure);
  EXPECT_EQ(outcome.LauncherOffered, c.LauncherBuild);
  EXPECT_EQ(outcome.LauncherStaged, std::nullopt);
  EXPECT_EQ(stager_->unstaged, c.Unstaged ? std::vector<std::int64_t>{c.LauncherBuild} : std::vector<std::int64_t>{});
  using Mark = std::pair<bool, std::int64_t>;
  // Taking the mark clears it: the first call gives, say, {true, 40}, and the second gives {false,
  // 0}.
  EXPECT_EQ(Installer().TakeLauncherUnstagedAbove(), c.Unstaged ? Mark(true, c.LauncherBuild) : Mark(false, 0));
  EXPECT_EQ(Installer().TakeLauncherUnstagedAbove(), (std::pair<bool, std::int64_t>{false, 0}));
}

const std::string kNoUpdate =
    std::string(", and there is no launcher update to install: download the launcher again from ") +
    base::LauncherDownloadPage;

// In the first row the stager may swap, yet build 38 is below the minimum of 39, so it is treated
// like having no update. A failed download is the row that unstages nothing. The row names become
// test names, so they must be unique and hold no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    ByStage, BelowMinimumTest,
    ::testing::Values(
        BelowMinimumCase{"ChannelsBuildIsBelowItsMinimum", 38, true, false, FailureKind::NoLauncherUpdate, kNoUpdate,
                         true},
        BelowMinimumCase{"MayNotSwap", 40, false, false, FailureKind::NoLauncherUpdate, kNoUpdate, true},
        BelowMinimumCase{"StagingFails", 40, true, true, FailureKind::LauncherDownloadFailed,
                         ": the launcher update couldn't be downloaded (a chunk was refused)", false}),
    [](const auto& info) { return info.param.Name; });

// ---- staging on its own ----

TEST_F(GameInstallerLauncherTest, StagingWithoutAStagerDoesNothing) {
  Publish(SmallRelease());
  EXPECT_EQ(Installer().StageLauncherAsync({}), LauncherOutcome{});
  // Without a stager the call returns before it even asks for the manifest.
  EXPECT_EQ(Count(kManifestPath), 0u);
  EXPECT_EQ(Installer().TakeLauncherUnstagedAbove(), (std::pair<bool, std::int64_t>{false, 0}));
}

TEST_F(GameInstallerLauncherTest, StagingFetchesTheManifestAndStagesItsLauncherBuild) {
  stager_ = std::make_shared<TestStager>();
  TestRelease release = SmallRelease();
  release.LauncherBuild = 41;
  Publish(release);

  EXPECT_EQ(Installer().StageLauncherAsync({}), (LauncherOutcome{LauncherStageResult::Staged, 41, std::nullopt}));
  // This release raises no minimum, and the stager is still handed one: 1.
  EXPECT_EQ(stager_->minimums, (std::vector<std::int64_t>{1}));

  // The same stager now refuses to swap: the result becomes None, but the outcome still names
  // build 41.
  stager_->maySwap = false;
  EXPECT_EQ(Installer().StageLauncherAsync({}), (LauncherOutcome{LauncherStageResult::None, 41, std::nullopt}));
}

// Here 38 is below 39, so the call unstages build 40 and stops. Staging it is left to a check or
// update, which can also report why the game has to wait.
TEST_F(GameInstallerLauncherTest, StagingBelowTheMinimumUnstagesAndLeavesTheStagingToUpdates) {
  stager_ = std::make_shared<TestStager>();
  Publish(NeedsNewer(40));
  EXPECT_EQ(Installer().StageLauncherAsync({}), (LauncherOutcome{LauncherStageResult::None, 40, std::nullopt}));
  EXPECT_EQ(stager_->unstaged, (std::vector<std::int64_t>{40}));
  EXPECT_TRUE(stager_->staged.empty());
}

TEST_F(GameInstallerLauncherTest, AFailedStagingFetchIsAFailedOutcome) {
  stager_ = std::make_shared<TestStager>();
  server_->On("GET", kManifestPath,
              [](const tests::RecordedRequest&) { return tests::ScriptedAnswer::Text(200, "not an envelope"); });
  // An unreadable manifest comes back as a Failed outcome with a reason, not as an exception.
  const LauncherOutcome outcome = Installer().StageLauncherAsync({});
  EXPECT_EQ(outcome.Result, LauncherStageResult::Failed);
  EXPECT_EQ(outcome.Build, std::nullopt);
  EXPECT_TRUE(outcome.Reason.has_value());

  // A readable manifest that lists windows-x64 alone gives the empty outcome, the same as having
  // no stager, and not a failure.
  PublishPlatforms({{"windows-x64", PlatformJson(SmallRelease())}});
  EXPECT_EQ(Installer().StageLauncherAsync({}), LauncherOutcome{});
}

}  // namespace
}  // namespace velkorand::launcher::core::updates::testing
