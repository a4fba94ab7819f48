/*
 * Checks what the swap at launcher start does to an installed app bundle: whether it puts in a
 * staged build, goes back to the previous one, or leaves things alone. A typical test lays out
 * small bundles under a temporary Applications folder and state folder, writes state.json, then
 * calls AtStart with a running build number. That number is passed apart from the bundle on disk,
 * so a test can act as a process whose bundle was replaced under it. The fixture's host and log
 * lines are shared by what one test runs, and results are read back from the returned outcome, the
 * log, the checkpoints and the disk.
 */
#include "launcher/core/packaging/MacBundleSwap.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "launcher/core/base/ChildProcess.h"
#include "launcher/core/base/IoError.h"
#include "launcher/core/packaging/MacSelfUpdate.h"
#include "launcher/core/packaging/MacSwapHost.h"
#include "tests/launcher/core/packaging/MacBundleFixture.h"

namespace velkorand::launcher::core::packaging {
namespace {

namespace fs = std::filesystem;
using Steps = std::vector<MacSwapStep>;

// The launcher's own host, with the checkpoints recorded and, where root can't meet a real
// refusal, the Applications folder's refusals stood in for.
class RecordingHost : public MacSwapHost {
 public:
  using MacSwapHost::MacSwapHost;

  // Appends the checkpoint and returns, so the recorded order shows how far a swap got before it
  // stopped.
  void At(MacSwapStep step) override { Steps.push_back(step); }
  // Throwing before the base call leaves both bundles where they were, as a refusal by the system
  // would. The errno carried by the error matters to the swap: with EPERM it reports CantWrite,
  // with EIO it reports None.
  void Exchange(const std::string& a, const std::string& b) override {
    if (ExchangeFails) throw base::IoError("the exchange failed", *ExchangeFails);
    MacSwapHost::Exchange(a, b);
  }
  // Sets errno before returning -1, as access(2) does, so code that looks at errno finds this
  // refusal and not a leftover value.
  int Access(const std::string& path, int mode) override {
    if (AccessRefused) {
      errno = EACCES;
      return -1;
    }
    return MacSwapHost::Access(path, mode);
  }

  // The vector type is spelled out because within this class the name Steps belongs to the member
  // and not to the alias above.
  std::vector<MacSwapStep> Steps;
  // The errno to fail with; while it is empty, the exchange goes through to the real host.
  std::optional<int> ExchangeFails;
  bool AccessRefused = false;
};

// GoogleTest builds a new fixture for each test, so folders, host flags, recorded steps and log
// lines don't carry over from one test to the next.
class MacBundleSwapTest : public ::testing::Test {
 protected:
  // The default codesign script accepts whatever it is asked about; a test that needs a refusal
  // rewrites it with "exit 1".
  void SetUp() override {
    fs::create_directories(apps_);
    fs::create_directories(state_);
    Codesign("exit 0");
  }

  // The temporary stream closes the file at the end of its statement. That has to come before the
  // script is run, because Linux refuses to execute a file that is still open for writing.
  void Codesign(const std::string& body) {
    std::ofstream(codesign_) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(codesign_, fs::perms::owner_all);
  }

  // Makes a new swap object over the same folders and the same host, as a further start of the
  // launcher would. The running build is what the caller claims it is; no bundle has to match it.
  MacBundleSwap Swap(std::int32_t running) {
    return MacBundleSwap(apps_.string(), state_.string(), running, host_,
                         [this](const std::string& line) { lines_.push_back(line); });
  }

  void WriteState(const std::string& json) const { tests::WriteFile(state_ / "state.json", json); }
  // Reads the file again at each call, so it shows what was saved to disk and not what a swap
  // object holds in memory.
  nlohmann::json State() const { return nlohmann::json::parse(tests::ReadFile(state_ / "state.json")); }

  // Build numbers come back as text, so tests compare with "41" and not 41.
  std::string Installed() const { return tests::BuildIn(apps_ / "Velkorand Launcher.app"); }
  std::string Previous() const { return tests::BuildIn(state_ / "previous/Velkorand Launcher.app"); }
  bool SiblingsGone() const { return tests::SiblingsGone(apps_); }

  // Declared first because the paths below are built from it, and members are initialised in order
  // of declaration. For the same reason it is destroyed last, after the host.
  tests::TempHome home_;
  fs::path apps_ = home_.Root() / "Applications";
  fs::path state_ = home_.Home() / "Library/Application Support/Velkorand/launcher";
  fs::path settings_ = home_.Home() / "Library/Application Support/Velkorand/settings";
  fs::path codesign_ = home_.Root() / "codesign";
  std::string installedPath_ = (apps_ / "Velkorand Launcher.app").string();
  std::string previousPath_ = (state_ / "previous/Velkorand Launcher.app").string();
  // Must stay below settings_ and codesign_, which its initialiser reads. The script itself
  // doesn't exist yet at this point; SetUp writes it. The log callback touches lines_, which is
  // declared later, so it may run only once the fixture is complete.
  std::shared_ptr<RecordingHost> host_ =
      std::make_shared<RecordingHost>(settings_.string(), [this](const std::string& line) { lines_.push_back(line); },
                                      codesign_.string());
  // Filled by both the host and the swap object, so comparing the whole vector also shows that
  // neither logged anything more.
  std::vector<std::string> lines_;
};

// No state.json is written beforehand, so this covers a first start: ClearBadOnReinstall creates
// the file with the running build, and AtStart adds nothing to it.
TEST_F(MacBundleSwapTest, NothingStagedGoesOn) {
  tests::MakeBundle(apps_ / "Velkorand Launcher.app", 41);
  MacBundleSwap swap = Swap(41);
  swap.ClearBadOnReinstall();
  EXPECT_EQ(swap.AtStart(), (MacSwapResult{MacSwapOutcome::None, std::nullopt}));
  EXPECT_EQ(State(), nlohmann::json::parse(R"({"schema":1,"installed_build":41})"));
  EXPECT_TRUE(host_->Steps.empty());
  EXPECT_TRUE(lines_.empty());
}

// Of 42, 43 and 40, with 41 running, 43 is the highest and is above the running build, so it wins.
// The old trial of build 41 is healthy and doesn't stand in the way.
TEST_F(MacBundleSwapTest, SwapsInTheHighestStagedBuildAndKeepsTheOldAsPrevious) {
  tests::MakeBundle(apps_ / "Velkorand Launcher.app", 41);
  tests::StageBundle(state_, 42);
  tests::StageBundle(state_, 43);
  tests::StageBundle(state_, 40);
  WriteState(R"({"schema":1,"installed_build":41,"trial":{"build":41,"unhealthy_starts":0,"healthy":true}})");
  MacBundleSwap swap = Swap(41);
  EXPECT_EQ(swap.AtStart(), (MacSwapResult{MacSwapOutcome::Swapped, 43}));
  // The trial is recorded before the exchange, so a process killed between the two leaves a trial
  // on disk for the new build and not a new build without a trial.
  EXPECT_EQ(host_->Steps, (Steps{MacSwapStep::Copied, MacSwapStep::TrialBegun, MacSwapStep::Swapped,
                                 MacSwapStep::MovedToPrevious}));
  EXPECT_EQ(Installed(), "43");
  EXPECT_EQ(Previous(), "41");
  EXPECT_TRUE(SiblingsGone());
  // The bundle's relative symlink must arrive as a link with its target text unchanged; a copy
  // that followed links would fail here.
  EXPECT_EQ(fs::read_symlink(apps_ / "Velkorand Launcher.app/Contents/Resources/program"), "../MacOS/velkorand-launcher");
  // The new trial replaces that of build 41 whole: the counters start at zero, healthy is false,
  // and swapped marks it as a trial that a later start may roll back.
  EXPECT_EQ(State()["trial"], nlohmann::json::parse(
                                  R"({"build":43,"unhealthy_starts":0,"failures":0,"healthy":false,"swapped":true})"));
  EXPECT_EQ(lines_, std::vector<std::string>{"[LAUNCHER] swapped launcher build 43 into " + installedPath_});
  // The staged build stays where the stager put it.
  EXPECT_TRUE(fs::exists(state_ / "staged/43.files"));
}

// Build 41 would normally become the previous bundle. Since it is recorded bad, build 40 is kept
// there, so a later rollback has a usable build to return to.
TEST_F(MacBundleSwapTest, ABadRunningBuildIsNotKeptAsPrevious) {
  tests::MakeBundle(apps_ / "Velkorand Launcher.app", 41);
  tests::MakeBundle(state_ / "previous/Velkorand Launcher.app", 40);
  tests::StageBundle(state_, 42);
  WriteState(R"({"schema":1,"bad_builds":[41]})");
  EXPECT_EQ(Swap(41).AtStart(), (MacSwapResult{MacSwapOutcome::Swapped, 42}));
  EXPECT_EQ(Installed(), "42");
  EXPECT_EQ(Previous(), "40");
  EXPECT_TRUE(SiblingsGone());
}

// One state file and set of staged builds that must leave build 41 installed, with the result and
// the exact log lines expected.
struct NotSwappedCase {
  const char* Name;
  std::string State;
  std::vector<int> Staged;
  MacSwapResult Result;
  std::vector<std::string> Lines;
};

class MacBundleSwapNotSwappedTest : public MacBundleSwapTest, public ::testing::WithParamInterface<NotSwappedCase> {};

// The expected lines are compared even when empty, so a build skipped for being old or bad must be
// skipped without a word.
TEST_P(MacBundleSwapNotSwappedTest, LeavesTheInstalledBundle) {
  tests::MakeBundle(apps_ / "Velkorand Launcher.app", 41);
  for (int build : GetParam().Staged) tests::StageBundle(state_, build);
  WriteState(GetParam().State);
  EXPECT_EQ(Swap(41).AtStart(), GetParam().Result);
  EXPECT_EQ(Installed(), "41");
  EXPECT_TRUE(SiblingsGone());
  EXPECT_EQ(lines_, GetParam().Lines);
}

// Staged 41 equals the running build and is skipped like 40, so a build has to be strictly higher.
// Staged 42 passes that test but is stopped by the bad list in one case and by the minimum of 43
// in the other; only the minimum is logged.
INSTANTIATE_TEST_SUITE_P(
    Cases, MacBundleSwapNotSwappedTest,
    ::testing::Values(
        NotSwappedCase{"AtOrBelowTheRunningBuild", R"({"schema":1})", {40, 41}, {MacSwapOutcome::None, std::nullopt}, {}},
        NotSwappedCase{"RecordedBad", R"({"schema":1,"bad_builds":[42]})", {42}, {MacSwapOutcome::None, std::nullopt}, {}},
        NotSwappedCase{"BelowTheMinimum",
                       R"({"schema":1,"min_launcher_build":43})",
                       {42},
                       {MacSwapOutcome::None, std::nullopt},
                       {"[LAUNCHER] launcher build 42 is staged but below the minimum, 43: it isn't swapped in"}}),
    [](const ::testing::TestParamInfo<NotSwappedCase>& info) { return std::string(info.param.Name); });

// The host refuses nothing in this test, so CantWrite comes from the recorded cant_write_build
// alone. The empty list of steps shows that no copy was made.
TEST_F(MacBundleSwapTest, ABuildRefusedBeforeIsNotCopiedAgain) {
  tests::MakeBundle(apps_ / "Velkorand Launcher.app", 41);
  tests::StageBundle(state_, 42);
  WriteState(R"({"schema":1,"cant_write_build":42})");
  EXPECT_EQ(Swap(41).AtStart(), (MacSwapResult{MacSwapOutcome::CantWrite, 42}));
  EXPECT_EQ(lines_, std::vector<std::string>{"[LAUNCHER] launcher build 42 was refused at an earlier start (" +
                                             apps_.string() +
                                             " can't be written): it isn't copied again until another build is staged"});
  EXPECT_TRUE(host_->Steps.empty());
}

// A refusal found by the access check comes before the first checkpoint and leaves no state file.
// A refused exchange, in contrast, is recorded as cant_write_build.
TEST_F(MacBundleSwapTest, AnApplicationsFolderRefusingWritesIsCantWrite) {
  tests::MakeBundle(apps_ / "Velkorand Launcher.app", 41);
  tests::StageBundle(state_, 42);
  host_->AccessRefused = true;
  EXPECT_EQ(Swap(41).AtStart(), (MacSwapResult{MacSwapOutcome::CantWrite, 42}));
  EXPECT_EQ(lines_, std::vector<std::string>{"[LAUNCHER] can't write " + apps_.string() +
                                             ", so launcher build 42 can't replace build 41: access(W_OK) refused"});
  EXPECT_TRUE(host_->Steps.empty());
  EXPECT_FALSE(fs::exists(state_ / "state.json"));
}

TEST_F(MacBundleSwapTest, AnApplicationsFolderTheKernelProtectsIsCantWrite) {
  tests::MakeBundle(apps_ / "Velkorand Launcher.app", 41);
  tests::StageBundle(state_, 42);
  // The immutable flag refuses writes even to root, for whom plain permission bits would not, so
  // the host's real access check is used here.
  const auto chattr = [this](const char* flag) {
    const auto child = base::ChildProcess::Spawn("chattr", {flag, apps_.string()}, {});
    child->Wait();
    return child->ExitCode() == 0;
  };
  if (!chattr("+i")) GTEST_SKIP() << "this file system can't make a folder immutable";
  const MacSwapResult result = Swap(41).AtStart();
  // The flag is taken off before anything is checked, because entries can't be removed from an
  // immutable folder and the temporary folders could not be cleared away.
  chattr("-i");
  EXPECT_EQ(result, (MacSwapResult{MacSwapOutcome::CantWrite, 42}));
  EXPECT_EQ(lines_, std::vector<std::string>{"[LAUNCHER] can't write " + apps_.string() +
                                             ", so launcher build 42 can't replace build 41: access(W_OK) refused"});
  EXPECT_EQ(Installed(), "41");
}

// Here access is granted and the exchange itself fails with EPERM, after the new build was copied.
// The copy must be cleaned up, and the build is recorded so that a later start doesn't copy it
// again for nothing.
TEST_F(MacBundleSwapTest, ARefusedExchangeRecordsTheBuildThatCantBeWritten) {
  tests::MakeBundle(apps_ / "Velkorand Launcher.app", 41);
  tests::StageBundle(state_, 42);
  host_->ExchangeFails = EPERM;
  EXPECT_EQ(Swap(41).AtStart(), (MacSwapResult{MacSwapOutcome::CantWrite, 42}));
  EXPECT_EQ(lines_, std::vector<std::string>{"[LAUNCHER] can't write " + apps_.string() +
                                             ", so launcher build 42 can't replace build 41: the exchange failed"});
  EXPECT_EQ(State()["cant_write_build"], 42);
  EXPECT_EQ(Installed(), "41");
  EXPECT_TRUE(SiblingsGone());
  EXPECT_EQ(host_->Steps, (Steps{MacSwapStep::Copied, MacSwapStep::TrialBegun}));
}

// EIO doesn't say that the folder can't be written, so no cant_write_build is recorded to hold
// build 42 back at the next start. The result is None but still names build 42, unlike the None of
// a start with nothing to swap.
TEST_F(MacBundleSwapTest, AnotherExchangeErrorGoesOnWithTheBuild) {
  tests::MakeBundle(apps_ / "Velkorand Launcher.app", 41);
  tests::StageBundle(state_, 42);
  host_->ExchangeFails = EIO;
  EXPECT_EQ(Swap(41).AtStart(), (MacSwapResult{MacSwapOutcome::None, 42}));
  EXPECT_EQ(lines_, std::vector<std::string>{"[LAUNCHER] can't swap in launcher build 42: the exchange failed"});
  EXPECT_FALSE(State().contains("cant_write_build"));
  EXPECT_EQ(Installed(), "41");
  EXPECT_TRUE(SiblingsGone());
}

TEST_F(MacBundleSwapTest, AStateFileThatCantBeReadStopsEverySwap) {
  tests::MakeBundle(apps_ / "Velkorand Launcher.app", 41);
  tests::StageBundle(state_, 42);
  // A folder in place of the file makes the read fail even for root, which a file without read
  // permission would not do.
  fs::create_directories(state_ / "state.json");
  EXPECT_EQ(Swap(41).AtStart(), (MacSwapResult{MacSwapOutcome::None, std::nullopt}));
  // Asserted, not expected, because lines_[0] below must exist. Only the start and end of the line
  // are compared, which leaves the wording of the read error open.
  ASSERT_EQ(lines_.size(), 1u);
  EXPECT_TRUE(lines_[0].starts_with("[LAUNCHER] " + (state_ / "state.json").string() + ": can't read "));
  EXPECT_TRUE(lines_[0].ends_with("; no launcher update is swapped in or rolled back"));
  EXPECT_EQ(Installed(), "41");
}

// The state a kill leaves after the exchange but before the old build was put away: 42 is
// installed and 41 sits in the hidden .swap sibling. Build 41 moves to previous in place of 40,
// while the .copy sibling is just deleted.
TEST_F(MacBundleSwapTest, CleansUpWhatAnInterruptedSwapLeft) {
  tests::MakeBundle(apps_ / "Velkorand Launcher.app", 42);
  tests::MakeBundle(apps_ / ".Velkorand Launcher.app.copy", 42);
  tests::MakeBundle(apps_ / ".Velkorand Launcher.app.swap", 41);
  tests::MakeBundle(state_ / "previous/Velkorand Launcher.app", 40);
  WriteState(R"({"schema":1})");
  EXPECT_EQ(Swap(42).AtStart(), (MacSwapResult{MacSwapOutcome::None, std::nullopt}));
  EXPECT_TRUE(SiblingsGone());
  EXPECT_EQ(Previous(), "41");
  EXPECT_EQ(Installed(), "42");
}

// A hidden .swap bundle that must not replace the previous build 40; Hidden is its build, or 0 for
// a folder that names none.
struct HiddenCase {
  const char* Name;
  int Hidden;
  std::string State;
};

class MacBundleSwapHiddenTest : public MacBundleSwapTest, public ::testing::WithParamInterface<HiddenCase> {};

TEST_P(MacBundleSwapHiddenTest, AHiddenSiblingNotWorthKeepingIsDeleted) {
  tests::MakeBundle(apps_ / "Velkorand Launcher.app", 42);
  if (GetParam().Hidden > 0) {
    tests::MakeBundle(apps_ / ".Velkorand Launcher.app.swap", GetParam().Hidden);
  } else {
    // Only an empty Contents folder is made, so there is no Info.plist to read a build from.
    fs::create_directories(apps_ / ".Velkorand Launcher.app.swap/Contents");
  }
  tests::MakeBundle(state_ / "previous/Velkorand Launcher.app", 40);
  WriteState(GetParam().State);
  Swap(42).AtStart();
  EXPECT_TRUE(SiblingsGone());
  EXPECT_EQ(Previous(), "40");
}

// With build 42 running, 43 and 42 are not older than it, 41 is older but recorded bad, and the
// last has no build at all. Together with the test above, this means a sibling is kept only if it
// has a readable, older build that isn't bad.
INSTANTIATE_TEST_SUITE_P(Cases, MacBundleSwapHiddenTest,
                         ::testing::Values(HiddenCase{"Newer", 43, R"({"schema":1})"},
                                           HiddenCase{"Same", 42, R"({"schema":1})"},
                                           HiddenCase{"RecordedBad", 41, R"({"schema":1,"bad_builds":[41]})"},
                                           HiddenCase{"NoBuild", 0, R"({"schema":1})"}),
                         [](const ::testing::TestParamInfo<HiddenCase>& info) { return std::string(info.param.Name); });

// Three unhealthy starts are the limit. The previous bundle is copied, not moved, so build 41 ends
// up both installed and still in previous.
TEST_F(MacBundleSwapTest, AFailedTrialRollsItselfBack) {
  tests::MakeBundle(apps_ / "Velkorand Launcher.app", 42);
  tests::MakeBundle(state_ / "previous/Velkorand Launcher.app", 41);
  WriteState(R"({"schema":1,"trial":{"build":42,"unhealthy_starts":3,"failures":0,"healthy":false,"swapped":true}})");
  EXPECT_EQ(Swap(42).AtStart(), (MacSwapResult{MacSwapOutcome::RolledBack, 41}));
  // Build 42 is recorded bad before the copy begins, so a rollback cut short can be recognised by
  // the next start.
  EXPECT_EQ(host_->Steps, (Steps{MacSwapStep::RollbackRecorded, MacSwapStep::RollbackCopied,
                                 MacSwapStep::RollbackSwapped, MacSwapStep::RollbackCleaned}));
  EXPECT_EQ(Installed(), "41");
  EXPECT_EQ(Previous(), "41");
  EXPECT_TRUE(SiblingsGone());
  EXPECT_EQ(State()["bad_builds"], nlohmann::json::parse("[42]"));
  EXPECT_EQ(lines_, std::vector<std::string>{"[LAUNCHER] launcher build 42 started 3 times without becoming healthy "
                                             "since it was swapped in: rolled back to build 41, recorded bad"});
}

// One unhealthy start is below the limit of three, so the count alone wouldn't roll back. The bad
// record beside an unhealthy swapped trial of the same build is what triggers it.
TEST_F(MacBundleSwapTest, ARollbackThatDidntFinishIsFinished) {
  tests::MakeBundle(apps_ / "Velkorand Launcher.app", 42);
  tests::MakeBundle(state_ / "previous/Velkorand Launcher.app", 41);
  WriteState(R"({"schema":1,"bad_builds":[42],"trial":{"build":42,"unhealthy_starts":1,"swapped":true}})");
  EXPECT_EQ(Swap(42).AtStart(), (MacSwapResult{MacSwapOutcome::RolledBack, 41}));
  EXPECT_EQ(lines_, std::vector<std::string>{"[LAUNCHER] launcher build 42 is recorded bad but still in trial (a "
                                             "rollback that didn't finish): rolled back to build 41, recorded bad"});
  EXPECT_EQ(Installed(), "41");
}

// Each trial misses one condition of a rollback: the first has 2 starts and not 3, the second has
// 5 but became healthy, and the third has 5 but lacks swapped, which then counts as false.
TEST_F(MacBundleSwapTest, TwoUnhealthyStartsOrAHealthyTrialStay) {
  tests::MakeBundle(apps_ / "Velkorand Launcher.app", 42);
  tests::MakeBundle(state_ / "previous/Velkorand Launcher.app", 41);
  for (const char* trial : {R"({"build":42,"unhealthy_starts":2,"swapped":true})",
                            R"({"build":42,"unhealthy_starts":5,"healthy":true,"swapped":true})",
                            R"({"build":42,"unhealthy_starts":5})"}) {
    WriteState(std::string(R"({"schema":1,"trial":)") + trial + "}");
    EXPECT_EQ(Swap(42).AtStart(), (MacSwapResult{MacSwapOutcome::None, std::nullopt})) << trial;
  }
  EXPECT_EQ(Installed(), "42");
  EXPECT_TRUE(lines_.empty());
}

// One reason why build 42, whose trial has failed, can't go back to the previous bundle.
struct ProblemCase {
  const char* Name;
  int Previous;  // 0: no previous bundle
  // Text put in after the trial and before the closing brace of the state, so it must be empty or
  // begin with a comma.
  std::string Extra;
  std::string Codesign;
  bool RemoveProgram;
  // The word PATH stands for a message that contains the previous bundle's path, which isn't known
  // until a fixture exists.
  std::string Problem;
};

class MacBundleSwapProblemTest : public MacBundleSwapTest, public ::testing::WithParamInterface<ProblemCase> {};

// With no good bundle to return to, the failing build keeps running: the result is None, as on an
// ordinary start.
TEST_P(MacBundleSwapProblemTest, ARollbackWithoutAGoodPreviousBundleCarriesOn) {
  const ProblemCase& c = GetParam();
  tests::MakeBundle(apps_ / "Velkorand Launcher.app", 42);
  if (c.Previous > 0) tests::MakeBundle(state_ / "previous/Velkorand Launcher.app", c.Previous);
  if (c.RemoveProgram) fs::remove(state_ / "previous/Velkorand Launcher.app/Contents/MacOS/velkorand-launcher");
  Codesign(c.Codesign);
  WriteState(R"({"schema":1,"trial":{"build":42,"unhealthy_starts":3,"swapped":true})" + c.Extra + "}");
  EXPECT_EQ(Swap(42).AtStart(), (MacSwapResult{MacSwapOutcome::None, std::nullopt}));
  ASSERT_FALSE(lines_.empty());
  const std::string problem = c.Problem == "PATH" ? previousPath_ + " holds no launcher build" : c.Problem;
  // Only the last line is compared, which leaves room for lines logged earlier on the way to this
  // decision.
  EXPECT_EQ(lines_.back(), "[LAUNCHER] launcher build 42 started 3 times without becoming healthy since it was "
                           "swapped in, but can't roll back to " +
                               previousPath_ + ": " + problem + "; it carries on");
  EXPECT_EQ(Installed(), "42");
  // Not even RollbackRecorded is reached, so the previous bundle is checked before the rollback's
  // first checkpoint.
  EXPECT_TRUE(host_->Steps.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MacBundleSwapProblemTest,
    ::testing::Values(ProblemCase{"NoPrevious", 0, "", "exit 0", false, "PATH"},
                      ProblemCase{"SameBuild", 42, "", "exit 0", false, "launcher build 42 there is this build"},
                      ProblemCase{"PreviousBad", 41, R"(,"bad_builds":[41])", "exit 0", false,
                                  "launcher build 41 is recorded bad"},
                      ProblemCase{"BelowMinimum", 41, R"(,"min_launcher_build":42)", "exit 0", false,
                                  "launcher build 41 is below the minimum, 42"},
                      ProblemCase{"ProgramMissing", 41, "", "exit 0", true, "its program is missing"},
                      ProblemCase{"SignatureRefused", 41, "", "exit 1", false, "codesign --verify refuses it"}),
    [](const ::testing::TestParamInfo<ProblemCase>& info) { return std::string(info.param.Name); });

// The process is build 42 while the disk holds 43. Result Replaced carries the installed build,
// 43, and not the running one.
TEST_F(MacBundleSwapTest, ABadBuildReplacedMeanwhileStartsTheInstalledOne) {
  tests::MakeBundle(apps_ / "Velkorand Launcher.app", 43);
  WriteState(R"({"schema":1,"bad_builds":[42]})");
  EXPECT_EQ(Swap(42).AtStart(), (MacSwapResult{MacSwapOutcome::Replaced, 43}));
  EXPECT_EQ(lines_, std::vector<std::string>{"[LAUNCHER] launcher build 42 is recorded bad and isn't the installed "
                                             "bundle any more: it opens no window and starts the installed one"});
}

// A previous build 41 is there and the trial has failed, but going back would overwrite 43, which
// isn't the build that failed.
TEST_F(MacBundleSwapTest, AFailedTrialReplacedMeanwhileRollsNothingBack) {
  tests::MakeBundle(apps_ / "Velkorand Launcher.app", 43);
  tests::MakeBundle(state_ / "previous/Velkorand Launcher.app", 41);
  WriteState(R"({"schema":1,"trial":{"build":42,"unhealthy_starts":3,"swapped":true}})");
  EXPECT_EQ(Swap(42).AtStart(), (MacSwapResult{MacSwapOutcome::Replaced, 43}));
  EXPECT_EQ(lines_, std::vector<std::string>{
                        "[LAUNCHER] launcher build 42 started 3 times without becoming healthy since it was swapped "
                        "in, but launcher build 42 isn't the installed bundle any more: nothing is rolled back, and "
                        "it opens no window"});
  EXPECT_EQ(Installed(), "43");
}

// If an unreadable build counted as different from 42, the result would be Replaced and the same
// bundle would be started over and over. Taking it to be the running build ends that loop.
TEST_F(MacBundleSwapTest, AnInstalledBundleWithoutAReadableBuildIsNotStartedAgainAndAgain) {
  tests::MakeBundle(apps_ / "Velkorand Launcher.app", 42);
  // The content starts like a binary property list and has no readable build number. The length is
  // given, so all 10 bytes are written whatever their values.
  tests::WriteFile(apps_ / "Velkorand Launcher.app/Contents/Info.plist", std::string("bplist00\x01\x02", 10));
  WriteState(R"({"schema":1,"bad_builds":[42]})");
  EXPECT_EQ(Swap(42).AtStart(), (MacSwapResult{MacSwapOutcome::None, std::nullopt}));
  EXPECT_EQ(lines_, std::vector<std::string>{"[LAUNCHER] " + installedPath_ +
                                             "/Contents/Info.plist names no launcher build, so it is taken to be "
                                             "launcher build 42"});
}

// Unlike the unfinished rollback, this trial is healthy, so AtStart leaves the bad build alone and
// logs nothing. HandBackAfter then does the exchange as a separate step, taking AtStart's result
// to decide whether it may.
TEST_F(MacBundleSwapTest, ABadBuildHandsBackToThePreviousBundle) {
  tests::MakeBundle(apps_ / "Velkorand Launcher.app", 42);
  tests::MakeBundle(state_ / "previous/Velkorand Launcher.app", 41);
  WriteState(R"({"schema":1,"bad_builds":[42],"trial":{"build":42,"unhealthy_starts":1,"healthy":true,"swapped":true}})");
  MacBundleSwap swap = Swap(42);
  const MacSwapResult result = swap.AtStart();
  EXPECT_EQ(result, (MacSwapResult{MacSwapOutcome::None, std::nullopt}));
  EXPECT_EQ(swap.HandBackAfter(result), (MacSwapResult{MacSwapOutcome::HandedBack, 41}));
  EXPECT_EQ(Installed(), "41");
  EXPECT_EQ(Previous(), "41");
  EXPECT_TRUE(SiblingsGone());
  EXPECT_EQ(lines_, std::vector<std::string>{
                        "[LAUNCHER] launcher build 42 is recorded bad: went back to launcher build 41"});
}

// The same swap object is asked again under changing conditions, so the host's flag and the
// codesign script are read at each call.
TEST_F(MacBundleSwapTest, NoHandBackAfterASwapOrWithoutAGoodPrevious) {
  tests::MakeBundle(apps_ / "Velkorand Launcher.app", 42);
  tests::MakeBundle(state_ / "previous/Velkorand Launcher.app", 41);
  WriteState(R"({"schema":1,"bad_builds":[42]})");
  MacBundleSwap swap = Swap(42);
  // After these three outcomes the running build has already given way to another, so there is
  // nothing to hand back. The loop must also log nothing: the exact comparison below it allows one
  // line, from the refused access.
  for (MacSwapOutcome outcome : {MacSwapOutcome::Swapped, MacSwapOutcome::RolledBack, MacSwapOutcome::Replaced}) {
    EXPECT_EQ(swap.HandBackAfter({outcome, 43}), (MacSwapResult{MacSwapOutcome::None, std::nullopt}));
  }
  host_->AccessRefused = true;
  EXPECT_EQ(swap.HandBackAfter({MacSwapOutcome::None, std::nullopt}), (MacSwapResult{MacSwapOutcome::None, std::nullopt}));
  EXPECT_EQ(lines_, std::vector<std::string>{"[LAUNCHER] can't go back to launcher build 41: can't write " +
                                             apps_.string() + ", access(W_OK) refused"});
  host_->AccessRefused = false;
  lines_.clear();
  Codesign("exit 1");
  // CantWrite doesn't block a hand-back the way Swapped does, since the bad build is still in
  // place. The attempt gets as far as the signature check and stops there.
  EXPECT_EQ(swap.HandBackAfter({MacSwapOutcome::CantWrite, 43}), (MacSwapResult{MacSwapOutcome::None, std::nullopt}));
  EXPECT_EQ(lines_.back(), "[LAUNCHER] launcher build 42 is recorded bad, but can't go back to " + previousPath_ +
                               ": codesign --verify refuses it; it runs on");
  EXPECT_EQ(Installed(), "42");
}

// A state file and an optional previous build, with whether ClearBadOnReinstall must drop the bad
// list and whether it must log that.
struct ReinstallCase {
  const char* Name;
  std::string State;
  int Previous;  // 0: none
  bool Cleared;
  bool Logged;
};

class MacBundleSwapReinstallTest : public MacBundleSwapTest, public ::testing::WithParamInterface<ReinstallCase> {};

// No bundle is installed here: the decision rests on the running build, the state file and the
// previous bundle. The running build is recorded as installed in all cases.
TEST_P(MacBundleSwapReinstallTest, ClearsBadBuildsOnlyAfterAReinstall) {
  const ReinstallCase& c = GetParam();
  if (c.Previous > 0) tests::MakeBundle(state_ / "previous/Velkorand Launcher.app", c.Previous);
  WriteState(c.State);
  const nlohmann::json before = State();
  Swap(42).ClearBadOnReinstall();
  const nlohmann::json after = State();
  EXPECT_EQ(after["installed_build"], 42);
  // The key must survive only if it was there before and wasn't to be cleared. For a state without
  // bad builds both sides are false, whatever Cleared says.
  EXPECT_EQ(after.contains("bad_builds"), !c.Cleared && before.contains("bad_builds"));
  EXPECT_EQ(lines_.size(), c.Logged ? 1u : 0u);
  if (c.Logged) {
    EXPECT_EQ(lines_[0], "[LAUNCHER] launcher build 42 was installed from the page in place of build 40: every bad "
                         "launcher build record is cleared");
  }
}

// A reinstall means that the recorded build, 40, differs from the running 42 and nothing else
// explains it. A swapped trial of 42 explains it, and so does a previous bundle holding 42, as
// after a hand-back. Without a recorded build there is nothing to compare, and an equal one shows
// no change.
INSTANTIATE_TEST_SUITE_P(
    Cases, MacBundleSwapReinstallTest,
    ::testing::Values(
        ReinstallCase{"Reinstalled", R"({"schema":1,"installed_build":40,"bad_builds":[41]})", 0, true, true},
        ReinstallCase{"ReinstalledNothingBad", R"({"schema":1,"installed_build":40})", 0, true, false},
        ReinstallCase{"FirstRecord", R"({"schema":1,"bad_builds":[41]})", 0, false, false},
        ReinstallCase{"SwappedIn",
                      R"({"schema":1,"installed_build":40,"bad_builds":[41],"trial":{"build":42,"swapped":true}})", 0,
                      false, false},
        ReinstallCase{"HandedBack", R"({"schema":1,"installed_build":40,"bad_builds":[40]})", 42, false, false},
        ReinstallCase{"SameBuild", R"({"schema":1,"installed_build":42,"bad_builds":[41]})", 0, false, false}),
    [](const ::testing::TestParamInfo<ReinstallCase>& info) { return std::string(info.param.Name); });

// Called on the class, so the message needs neither a host nor a state folder, only the build
// number.
TEST_F(MacBundleSwapTest, TheCantWriteMessageSendsTheUserToTheDownloadPage) {
  EXPECT_EQ(MacBundleSwap::CantWriteMessage(42),
            "This launcher can't replace itself in your Applications folder, so launcher build 42 isn't used: "
            "download the launcher again from https://velkorand.com/launcher");
}

TEST_F(MacBundleSwapTest, TheSelfUpdateRunsOnlyInALockHolderWithABuild) {
  tests::MakeBundle(apps_ / "Velkorand Launcher.app", 41);
  tests::StageBundle(state_, 42);
  // With this refusal, a run that gets past the first checks would log a line and set
  // CantWriteBuild, so silence below proves that it stopped early.
  host_->AccessRefused = true;
  MacSelfUpdate::Places places;
  places.Applications = apps_.string();
  places.Host = host_;
  const auto log = [this](const std::string& line) { lines_.push_back(line); };
  // Holds no lock, so this first run must do nothing although a build number is given.
  instance::InstanceClaim unlocked;
  EXPECT_EQ(MacSelfUpdate::Run(unlocked, 41, settings_.string(), home_.Home().string(), {}, {}, log, places),
            std::nullopt);
  instance::InstanceClaim claim;
  claim.Lock = instance::InstanceLock::TryTake(settings_.string()).Lock;
  ASSERT_TRUE(claim.Lock);
  EXPECT_EQ(MacSelfUpdate::Run(claim, std::nullopt, settings_.string(), home_.Home().string(), {}, {}, log, places),
            std::nullopt);
  EXPECT_TRUE(lines_.empty());
  // Read between the runs because it is kept on the class: after the last run it holds 42.
  EXPECT_EQ(MacSelfUpdate::CantWriteBuild(), std::nullopt);
  int released = 0;
  EXPECT_EQ(MacSelfUpdate::Run(claim, 41, settings_.string(), home_.Home().string(), {}, [&] { ++released; }, log,
                               places),
            std::nullopt);
  // Now that both lock and build are there, the swap is tried and refused. Run still returns no
  // value, and the release callback isn't called because no other build takes over.
  EXPECT_EQ(MacSelfUpdate::CantWriteBuild(), 42);
  EXPECT_EQ(released, 0);
}

}  // namespace
}  // namespace velkorand::launcher::core::packaging
