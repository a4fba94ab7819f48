/*
 * Starts real programs (sh, pwd, sleep) and checks what the parent learns of them: exit code,
 * output, working folder and start errors. Captured output ends only when the last process holding
 * the pipe is gone, so several tests turn on whether a grandchild outlives the child. They need a
 * POSIX system with these programs on the search path.
 */
#include "launcher/core/base/ChildProcess.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>

#include "launcher/core/base/IoError.h"
#include "tests/support/TempHome.h"

namespace velkorand::launcher::core::base {
namespace {

using namespace std::chrono_literals;

ChildProcess::Options Captured(bool ownGroup = false) {
  ChildProcess::Options options;
  options.CaptureOutput = true;
  options.OwnProcessGroup = ownGroup;
  return options;
}

TEST(ChildProcessTest, FollowsAChildToItsExitCodeAndOutput) {
  const auto child = ChildProcess::Spawn("sh", {"-c", "echo out; echo err >&2; exit 3"}, Captured());
  child->Wait();
  EXPECT_TRUE(child->HasExited());
  EXPECT_EQ(child->ExitCode(), 3);
  const std::optional<ChildProcess::Output> output = child->CapturedOutput(10s);
  ASSERT_TRUE(output);
  EXPECT_EQ(output->StandardOutput, "out\n");
  EXPECT_EQ(output->StandardError, "err\n");
}

TEST(ChildProcessTest, StartsInTheWorkingFolderGiven) {
  ChildProcess::Options options = Captured();
  options.WorkingFolder = "/usr";
  const auto child = ChildProcess::Spawn("pwd", {}, options);
  child->Wait();
  EXPECT_EQ(child->ExitCode(), 0);
  EXPECT_EQ(child->CapturedOutput(10s)->StandardOutput, "/usr\n");
}

TEST(ChildProcessTest, AProgramThatCantStartThrowsWithItsErrno) {
  try {
    ChildProcess::Spawn("/nonexistent/program", {}, {});
    FAIL() << "no error";
  } catch (const IoError& error) {
    // The error keeps the errno of the failed start, so a caller can tell a missing program from
    // other failures.
    EXPECT_EQ(error.Code(), ENOENT);
  }
}

TEST(ChildProcessTest, AGroupKillEndsTheChildAndWhatItStarted) {
  // The grandchild holds the output pipe open: the output ends only once it is gone too.
  const auto child = ChildProcess::Spawn("sh", {"-c", "sleep 1000 & wait"}, Captured(true));
  // A wait of zero only polls: the shell is still waiting for its sleep, so there is no exit code
  // yet.
  EXPECT_FALSE(child->WaitFor(0ms));
  EXPECT_FALSE(child->HasExited());
  EXPECT_FALSE(child->ExitCode());
  child->KillGroup();
  ASSERT_TRUE(child->WaitFor(10s));
  // A child ended by a signal gets the shell's convention of 128 plus the signal number, here 128
  // + 9 = 137.
  EXPECT_EQ(child->ExitCode(), 128 + SIGKILL);
  EXPECT_TRUE(child->CapturedOutput(10s));
}

TEST(ChildProcessTest, OutputThatOutlivesTheWaitIsNotAnswered) {
  // Without a group of its own the grandchild escapes the kill and keeps the pipe.
  tests::TempHome home;
  const std::string pidFile = (home.Tmp() / "grandchild").string();
  // The argument after the script becomes $0, which spares quoting the path inside the script. The
  // shell ends right after writing $!, while the sleep lives on with the inherited pipe.
  const auto child = ChildProcess::Spawn("sh", {"-c", "sleep 1000 & echo $! > \"$0\"", pidFile}, Captured(false));
  child->Wait();
  // The time limit gives an empty answer here; without it the call would block until the sleep
  // ended.
  EXPECT_FALSE(child->CapturedOutput(50ms));
  ::kill(std::stoi(tests::ReadFile(pidFile)), SIGKILL);
  // Letting go of the child stops its reader whether or not the pipe is still open.
}

TEST(ChildProcessTest, LettingGoOfARunningChildLeavesItRunning) {
  pid_t pid = 0;
  {
    const auto child = ChildProcess::Spawn("sleep", {"1000"}, {});
    pid = child->Pid();
  }
  // Signal 0 delivers nothing and only asks whether the process exists.
  EXPECT_EQ(::kill(pid, 0), 0);
  ::kill(pid, SIGKILL);
}

}  // namespace
}  // namespace velkorand::launcher::core::base
