// The self-update as the macOS start-up runs it: the swap host program is the bundles' program,
// started as the installed launcher, following the build it swapped in and, killed at each
// checkpoint, recovered by the next start.
#include "launcher/core/packaging/MacSelfUpdate.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "launcher/core/packaging/IMacSwapHost.h"
#include "tests/launcher/core/packaging/MacBundleFixture.h"
#include "tests/support/TestChild.h"

namespace velkorand::launcher::core::packaging {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs whole launcher processes against temporary folders. Environment variables carry the test's
// settings to them, and the bundles, state.json and the log file carry the results back.
class MacSelfUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Builds whose starter was killed become this process's children, so the test can wait
    // for every process a start left running.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    fs::create_directories(apps_);
    std::ofstream(codesign_) << "#!/bin/sh\nexit 0\n";
    fs::permissions(codesign_, fs::perms::owner_all);
    ::setenv("VELKORAND_SWAPHOST_APPLICATIONS", apps_.c_str(), 1);
    ::setenv("VELKORAND_SWAPHOST_CODESIGN", codesign_.c_str(), 1);
    // Both bundles get the swap host as their program, so build 41 can really start, swap in 42
    // and start that in turn.
    tests::MakeBundle(apps_ / "Velkorand Launcher.app", 41, "", SWAPHOST);
    tests::StageBundle(state_, 42, "", SWAPHOST);
  }

  // The environment belongs to the whole test process, so a value left set would steer the
  // launchers of the next test.
  void TearDown() override {
    for (const char* name : {"VELKORAND_SWAPHOST_APPLICATIONS", "VELKORAND_SWAPHOST_CODESIGN",
                             "VELKORAND_SWAPHOST_ENDS", "VELKORAND_SWAPHOST_STOP_AT"}) {
      ::unsetenv(name);
    }
  }

  // Sets the exit code by build, so "42=3" makes build 42 exit with 3. Children copy the
  // environment when they start, so call this before StartInstalled.
  static void Ends(const std::string& ends) { ::setenv("VELKORAND_SWAPHOST_ENDS", ends.c_str(), 1); }

  // Starts the installed launcher as the user would.
  std::unique_ptr<tests::TestChild> StartInstalled() const {
    // The program path lies inside the installed bundle, so after a swap or rollback the same call
    // starts whichever build is there now.
    return std::make_unique<tests::TestChild>(program_, std::vector<std::string>{"--from-test", "a b"}, log_.string());
  }

  // Waits for every process the starts left behind.
  static void ReapAll() {
    int status = 0;
    // Stops when waitpid fails for another reason than an interrupting signal, normally because no
    // children are left. It takes any child's exit status, so a launcher whose code matters must
    // be waited for first.
    while (::waitpid(-1, &status, 0) > 0 || errno == EINTR) {
    }
  }

  // One whole start: the exit code of the started launcher, once every build it started ended.
  int StartAndWait() const {
    const std::unique_ptr<tests::TestChild> launcher = StartInstalled();
    const int code = launcher->Wait();
    ReapAll();
    return code;
  }

  std::vector<std::string> LogLines() const {
    std::vector<std::string> lines;
    // A start that logged nothing may leave no file, which counts as no lines.
    if (!fs::exists(log_)) return lines;
    std::istringstream in(tests::ReadFile(log_));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  bool Logged(const std::string& line) const {
    const std::vector<std::string> lines = LogLines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  nlohmann::json State() const { return nlohmann::json::parse(tests::ReadFile(state_ / "state.json")); }
  std::string Installed() const { return tests::BuildIn(apps_ / "Velkorand Launcher.app"); }
  std::string Previous() const { return tests::BuildIn(state_ / "previous/Velkorand Launcher.app"); }
  bool SiblingsGone() const { return tests::SiblingsGone(apps_); }
  // A missing key reads as an empty array, so "[]" stands for no bad builds whether or not the key
  // was written.
  nlohmann::json BadBuilds() const { return State().value("bad_builds", nlohmann::json::array()); }

  tests::TempHome home_;
  fs::path apps_ = home_.Root() / "Applications";
  fs::path state_ = home_.Home() / "Library/Application Support/Velkorand/launcher";
  fs::path codesign_ = home_.Root() / "codesign";
  fs::path log_ = home_.Root() / "launcher.log";
  std::string program_ = (apps_ / "Velkorand Launcher.app/Contents/MacOS/velkorand-launcher").string();
};

TEST_F(MacSelfUpdateTest, AHealthyNewBuildIsKept) {
  // The old build's process stays to follow the new one, so its exit code 0 covers both.
  EXPECT_EQ(StartAndWait(), 0);
  EXPECT_EQ(Installed(), "42");
  EXPECT_EQ(Previous(), "41");
  EXPECT_TRUE(SiblingsGone());
  const nlohmann::json state = State();
  EXPECT_EQ(state["installed_build"], 42);
  EXPECT_EQ(state["trial"], nlohmann::json::parse(
                                R"({"build":42,"unhealthy_starts":0,"failures":0,"healthy":true,"swapped":true})"));
  EXPECT_FALSE(state.contains("bad_builds"));
  EXPECT_EQ(LogLines(), std::vector<std::string>{"[LAUNCHER] swapped launcher build 42 into " +
                                                 (apps_ / "Velkorand Launcher.app").string()});
}

TEST_F(MacSelfUpdateTest, ANewBuildThatFailsTwiceIsRolledBack) {
  Ends("42=3");
  // The start still ends with 0: after the second failure the same process rolls back and starts
  // build 41, which exits normally.
  EXPECT_EQ(StartAndWait(), 0);
  EXPECT_EQ(LogLines(), (std::vector<std::string>{
                            "[LAUNCHER] swapped launcher build 42 into " + (apps_ / "Velkorand Launcher.app").string(),
                            "[LAUNCHER] launcher build 42 exited (3) before it was healthy: failure 1 of 2",
                            "[LAUNCHER] launcher build 42 exited (3) before it was healthy: failure 2 of 2",
                            "[LAUNCHER] rolled back from launcher build 42, recorded bad, to build 41"}));
  EXPECT_EQ(Installed(), "41");
  EXPECT_EQ(Previous(), "41");
  EXPECT_TRUE(SiblingsGone());
  EXPECT_EQ(BadBuilds(), nlohmann::json::parse("[42]"));
  // The restored build started and became healthy; the bad one stays staged but is never used.
  EXPECT_EQ(State()["trial"]["build"], 41);
  EXPECT_EQ(State()["trial"]["healthy"], true);
  // Build 42 is still staged and higher than 41, so only its bad record keeps this second start
  // from swapping it in again.
  EXPECT_EQ(StartAndWait(), 0);
  EXPECT_EQ(Installed(), "41");
}

TEST_F(MacSelfUpdateTest, ANewBuildThatFindsAnotherLauncherEndsTheOldOneWith75) {
  Ends("42=75");
  // The new build's code is passed on unchanged. Though it isn't 0, it doesn't count as a failure:
  // the log has just the swap line, and build 42 stays installed.
  EXPECT_EQ(StartAndWait(), 75);
  EXPECT_EQ(Installed(), "42");
  EXPECT_EQ(Previous(), "41");
  EXPECT_FALSE(State().contains("bad_builds"));
  EXPECT_EQ(LogLines().size(), 1u);
}

TEST_F(MacSelfUpdateTest, ABuildThatCantStartIsRolledBack) {
  // The new build's program is no program at all: each start counts as exit -1.
  fs::remove(state_ / "staged/42.files");
  // The bundle staged by SetUp goes first, so build 42 is staged afresh with a program that can't
  // be started.
  fs::remove_all(state_ / "staged/42");
  tests::StageBundle(state_, 42, "exit 0", "/nonexistent/program");
  EXPECT_EQ(StartAndWait(), 0);
  // A program that can't be started follows the same path as one that exits early: two failures,
  // then the rollback.
  EXPECT_TRUE(Logged("[LAUNCHER] launcher build 42 exited (-1) before it was healthy: failure 2 of 2"));
  EXPECT_EQ(Installed(), "41");
  EXPECT_EQ(BadBuilds(), nlohmann::json::parse("[42]"));
}

// A checkpoint to be killed at, the exit codes to set, and the installed build and bad list
// expected once the next start has finished.
struct CrashCase {
  MacSwapStep Step;
  const char* Ends;
  const char* Installed;
  const char* BadBuilds;
};

// GoogleTest finds this through the namespace of CrashCase and names the checkpoint in failure
// messages instead of printing the struct's raw bytes.
void PrintTo(const CrashCase& c, std::ostream* out) { *out << NameOf(c.Step); }

class MacSelfUpdateCrashTest : public MacSelfUpdateTest, public ::testing::WithParamInterface<CrashCase> {};

TEST_P(MacSelfUpdateCrashTest, TheNextStartRecoversFromAKillAtEachCheckpoint) {
  const CrashCase& c = GetParam();
  Ends(c.Ends);
  ::setenv("VELKORAND_SWAPHOST_STOP_AT", NameOf(c.Step), 1);
  {
    const std::unique_ptr<tests::TestChild> launcher = StartInstalled();
    // Waiting for this line makes sure that the process has reached the checkpoint before it is
    // killed, and not some point ahead of it.
    ASSERT_EQ(launcher->ReadLine(60s), std::string("stopped at ") + NameOf(c.Step));
    launcher->Kill();
    // A death by signal is reported as 128 plus its number, so SIGKILL, 9, gives 137.
    EXPECT_EQ(launcher->Wait(), 128 + SIGKILL);
  }
  // A build the killed launcher had already started may still be running; it has to end before the
  // next start, or the two would overlap.
  ReapAll();
  ::unsetenv("VELKORAND_SWAPHOST_STOP_AT");

  // The stop is no longer set, but the exit codes still are, so a build that failed before the
  // kill would fail again now.
  StartAndWait();
  EXPECT_EQ(Installed(), c.Installed);
  EXPECT_EQ(Previous(), "41");
  EXPECT_TRUE(SiblingsGone());
  EXPECT_EQ(BadBuilds(), nlohmann::json::parse(c.BadBuilds));
  // The trial must belong to the build that ended up installed, so after a rollback it is for 41
  // and no longer for the bad 42.
  EXPECT_EQ(State()["trial"]["build"], std::stoi(c.Installed));
  EXPECT_EQ(State()["trial"]["healthy"], true);
  // And it stays that way.
  StartAndWait();
  EXPECT_EQ(Installed(), c.Installed);
  EXPECT_TRUE(SiblingsGone());
}

// In the first five cases build 42 is healthy, so recovery must end with it installed: a kill at
// Copied needs a new swap, while one at Swapped needs only the old build put away. In the last
// five it exits with 3, so the kill falls within a rollback, which must end at 41 with 42 recorded
// bad.
INSTANTIATE_TEST_SUITE_P(
    Steps, MacSelfUpdateCrashTest,
    ::testing::Values(CrashCase{MacSwapStep::Copied, "", "42", "[]"},
                      CrashCase{MacSwapStep::TrialBegun, "", "42", "[]"},
                      CrashCase{MacSwapStep::Swapped, "", "42", "[]"},
                      CrashCase{MacSwapStep::MovedToPrevious, "", "42", "[]"},
                      CrashCase{MacSwapStep::Started, "", "42", "[]"},
                      CrashCase{MacSwapStep::RollbackRecorded, "42=3", "41", "[42]"},
                      CrashCase{MacSwapStep::RollbackCopied, "42=3", "41", "[42]"},
                      CrashCase{MacSwapStep::RollbackSwapped, "42=3", "41", "[42]"},
                      CrashCase{MacSwapStep::RollbackCleaned, "42=3", "41", "[42]"},
                      CrashCase{MacSwapStep::RollbackStarted, "42=3", "41", "[42]"}),
    [](const ::testing::TestParamInfo<CrashCase>& info) { return std::string(NameOf(info.param.Step)); });

}  // namespace
}  // namespace velkorand::launcher::core::packaging
