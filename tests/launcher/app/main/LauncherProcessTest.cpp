// The launcher program itself, started as a child process on the offscreen platform.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>

#include "launcher/core/files/LauncherPaths.h"
#include "launcher/core/instance/InstanceLock.h"
#include "tests/support/TempHome.h"
#include "tests/support/TestChild.h"

namespace velkorand::launcher {
namespace {

using core::files::LauncherPaths;

// Starts the launcher binary and judges it by its exit code, its output and the files it leaves.
// The child inherits the environment at its start, so the switches and any prepared files must be
// in place before a TestChild is constructed. The exit switch lets a child end by itself instead
// of keeping its window open. The paths are read in SetUp, once the temporary home exists, so they
// point into it.
class LauncherProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("LAUNCHER_SPIKE_EXIT", "frame", 1);
    // Keep the real services out of reach: the status source is the built-in fake one.
    setenv("VELKORAND_LAUNCHER_FAKE_STATUS", "up", 1);
    paths_ = LauncherPaths::Current();
  }
  void TearDown() override {
    // The switches are process-wide and would otherwise reach children started by later tests.
    unsetenv("LAUNCHER_SPIKE_EXIT");
    unsetenv("VELKORAND_LAUNCHER_FAKE_STATUS");
  }

  // A log that doesn't exist reads as empty text, so a search in it finds nothing instead of
  // failing to open the file.
  std::string Log() const {
    const std::filesystem::path log = std::filesystem::path(paths_.Logs) / "launcher.log";
    return std::filesystem::exists(log) ? tests::ReadFile(log) : std::string();
  }

  tests::TempHome home_;
  LauncherPaths paths_;
};

TEST_F(LauncherProcessTest, TheTimingExitsPrintTheFirstFrameAndEndWithZero) {
  // "frame" closes after the first frame, "status" after the first status reading is drawn.
  for (const char* exit : {"frame", "status"}) {
    SCOPED_TRACE(exit);
    setenv("LAUNCHER_SPIKE_EXIT", exit, 1);
    tests::TestChild launcher(LAUNCHER, {});
    bool printed = false;
    // The loop reads on after the match, so the child's output is taken to its end before the exit
    // code is asked for.
    while (const std::optional<std::string> line = launcher.ReadLine(std::chrono::seconds(30))) {
      if (std::regex_match(*line, std::regex("first-frame-ms [0-9]+"))) printed = true;
    }
    EXPECT_EQ(launcher.Wait(), 0);
    EXPECT_TRUE(printed);
    EXPECT_NE(Log().find("first-frame-ms "), std::string::npos);
    EXPECT_EQ(Log().find("no focus pipe"), std::string::npos) << Log();
  }
}

TEST_F(LauncherProcessTest, ASecondStartEndsWith75AndLeavesNoLog) {
  // The test itself is the first holder. The lock lives in running, which has to outlast the
  // child's whole run.
  const core::instance::LockAttempt running = core::instance::InstanceLock::TryTake(paths_.Settings);
  ASSERT_EQ(running.Outcome, core::instance::LockOutcome::Taken);
  tests::TestChild launcher(LAUNCHER, {});
  EXPECT_EQ(launcher.Wait(), 75);
  // The second start ends before it creates even the log folder, so it can't disturb the running
  // launcher's logs.
  EXPECT_FALSE(std::filesystem::exists(paths_.Logs));
}

TEST_F(LauncherProcessTest, TheLockHolderSweepsHandOffFilesAndALauncherWithoutTheLockDoesNot) {
  // The name has the shape the sweep looks for: the prefix, 32 characters and the .tmp ending.
  const std::string handoff = "access-key-" + std::string(32, 'c') + ".tmp";
  tests::WriteFile(std::filesystem::path(paths_.Settings) / handoff, "k");
  tests::WriteFile(std::filesystem::path(paths_.Logs) / "launcher.log", "earlier run\n");

  {
    // This run gets the lock, so it sweeps the hand-off file and moves the earlier log aside.
    tests::TestChild launcher(LAUNCHER, {});
    ASSERT_EQ(launcher.Wait(), 0);
  }
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(paths_.Settings) / handoff));
  EXPECT_NE(Log().find("[LAUNCHER] deleted 1 access-key hand-off file(s) left from an earlier run"), std::string::npos)
      << Log();
  // The holder started launcher.log afresh and kept the earlier run's.
  EXPECT_EQ(tests::ReadFile(std::filesystem::path(paths_.Logs) / "launcher.1.log"), "earlier run\n");

  // The lock can't be taken for another reason than another launcher: a folder in its place.
  std::filesystem::remove(std::filesystem::path(paths_.Settings) / "launcher.lock");
  // The lock file left by the first run was removed above, since a folder can't be created under a
  // name in use.
  std::filesystem::create_directory(std::filesystem::path(paths_.Settings) / "launcher.lock");
  tests::WriteFile(std::filesystem::path(paths_.Settings) / handoff, "k");
  // Without the lock the next run appends to the log, so this copy lets its own lines be cut off
  // and read separately.
  const std::string before = Log();
  {
    tests::TestChild launcher(LAUNCHER, {});
    ASSERT_EQ(launcher.Wait(), 0);
  }
  // Without the lock a launcher can't tell whether the file belongs to another one that is
  // running, so it must stay.
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(paths_.Settings) / handoff));
  const std::string after = Log();
  ASSERT_TRUE(after.starts_with(before)) << "appended, not rotated";
  const std::string added = after.substr(before.size());
  EXPECT_NE(added.find("[LAUNCHER] running without the single-instance lock: "), std::string::npos) << added;
  EXPECT_NE(added.find("[LAUNCHER] no focus pipe: a second start can't bring this window forward"), std::string::npos)
      << added;
  EXPECT_EQ(added.find("hand-off"), std::string::npos) << added;
}

}  // namespace
}  // namespace velkorand::launcher
