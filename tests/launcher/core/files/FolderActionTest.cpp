/*
 * Checks how a folder is opened in the desktop's file manager and how the child processes behind
 * that behave. Command turns a system number and a path into a program with arguments, State
 * describes whether the folder is there, and Open starts the program. The later tests run real
 * children and look at their effects through files and /proc.
 */
#include "launcher/core/files/FolderAction.h"

#include <chrono>
#include <csignal>
#include <sys/wait.h>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <thread>

#include <gtest/gtest.h>

#include "launcher/core/base/ChildProcess.h"
#include "launcher/core/base/IoError.h"
#include "tests/support/TempHome.h"

namespace velkorand::launcher::core::files {
namespace {

namespace fs = std::filesystem;

TEST(FolderActionTest, CommandPerOperatingSystem) {
  EXPECT_EQ(FolderAction::Command(0, "C:\\g"), (OpenCommand{"explorer.exe", {"C:\\g"}}));
  EXPECT_EQ(FolderAction::Command(1, "/Users/p/g"), (OpenCommand{"open", {"/Users/p/g"}}));
  EXPECT_EQ(FolderAction::Command(2, "/home/p/g"), (OpenCommand{"xdg-open", {"/home/p/g"}}));
  // A number outside 0 to 2 falls back to xdg-open.
  EXPECT_EQ(FolderAction::Command(9, "/x"), (OpenCommand{"xdg-open", {"/x"}}));
}

// The existence check is passed in, so the answer follows that function and not the real disk.
TEST(FolderActionTest, StateOfAMissingFolder) {
  EXPECT_EQ(FolderAction::State("/nowhere", [](const std::string&) { return false; }),
            (FolderState{false, "Not created yet"}));
  EXPECT_EQ(FolderAction::State("/", [](const std::string&) { return true; }), (FolderState{true, ""}));
}

// Finds the state letter in /proc/<pid>/stat, which reads "pid (name) state ...". The name may
// itself contain ")", so the search is for the last one, and the letter stands two places after
// it. Used just to word a failure.
bool IsZombie(pid_t pid) {
  std::error_code error;
  const std::string stat = tests::ReadFile("/proc/" + std::to_string(pid) + "/stat");
  const auto close = stat.rfind(')');
  return close != std::string::npos && stat.size() > close + 2 && stat[close + 2] == 'Z';
}

TEST(FolderActionTest, OpenerGetsThePathAsOneArgumentWithoutAShell) {
  tests::TempHome home;
  const fs::path bin = home.Root() / "bin";
  const fs::path record = home.Root() / "args.txt";
  // The script writes to a .part file and then renames it, so once the polled file exists it is
  // complete.
  tests::WriteFile(bin / "xdg-open", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$RECORD.part\"\n"
                                     "mv \"$RECORD.part\" \"$RECORD\"\n");
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  const std::string oldPath = std::getenv("PATH");
  ::setenv("PATH", (bin.string() + ":" + oldPath).c_str(), 1);
  ::setenv("RECORD", record.c_str(), 1);

  // A shell would split this path or run parts of it. A record of exactly this one line shows that
  // it arrived as a single argument.
  const std::string folder = "/games/it's $(touch pwned) `x`; rm -rf ~";
  FolderAction::Open(FolderAction::Command(2, folder));
  // Open doesn't wait for the opener, so poll for up to 5 s (500 times 10 ms).
  for (int i = 0; i < 500 && !fs::exists(record); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ::setenv("PATH", oldPath.c_str(), 1);
  ::unsetenv("RECORD");
  ASSERT_TRUE(fs::exists(record));
  EXPECT_EQ(tests::ReadFile(record), folder + "\n");
  EXPECT_FALSE(fs::exists("pwned"));
}

TEST(FolderActionTest, TheOpenerIsReapedWhenItEnds) {
  const pid_t pid = base::ChildProcess::StartDetached("true", {});
  bool gone = false;
  for (int i = 0; i < 500 && !gone; ++i) {
    // A child that ended but wasn't waited for keeps its /proc entry. The entry's going away
    // therefore shows that StartDetached had it reaped, as this test never waits for it.
    gone = !fs::exists("/proc/" + std::to_string(pid));
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(gone) << (IsZombie(pid) ? "left as a zombie" : "still running");
  EXPECT_THROW(FolderAction::Open({"velkorand-no-such-opener", {"/x"}}), base::IoError);
}

}  // namespace
}  // namespace velkorand::launcher::core::files

namespace velkorand::launcher::core::files {
namespace {

TEST(FolderActionTest, ChildrenStartWithDefaultSignals) {
  tests::TempHome home;
  const auto record = home.Root() / "sig.txt";
  // An ignored signal stays ignored across exec, so without a reset the child would inherit this.
  const auto previous = std::signal(SIGPIPE, SIG_IGN);
  // With sh -c the argument after the script becomes $0, so the record path needs no quoting.
  const pid_t pid = base::ChildProcess::Start(
      "/bin/sh", {"-c", "grep -E '^Sig(Ign|Blk)' /proc/self/status > \"$0\"", record.string()});
  int status = 0;
  ::waitpid(pid, &status, 0);
  std::signal(SIGPIPE, previous);
  const std::string text = tests::ReadFile(record);
  const auto at = text.find("SigIgn:\t");
  ASSERT_NE(at, std::string::npos) << text;
  // "SigIgn:" and the tab take 8 characters, and 16 hex digits follow. Signal n is bit n-1, so
  // SIGPIPE, 13 on Linux, would show as 0x1000.
  const unsigned long long ignored = std::stoull(text.substr(at + 8, 16), nullptr, 16);
  EXPECT_EQ(ignored & (1ULL << (SIGPIPE - 1)), 0u) << text;
  EXPECT_NE(text.find("SigBlk:\t0000000000000000"), std::string::npos) << text;
}

}  // namespace
}  // namespace velkorand::launcher::core::files
