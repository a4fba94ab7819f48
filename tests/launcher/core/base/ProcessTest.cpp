// Starting children with their folder, streams and group; reading /proc for a process's start;
// waiting on children and on processes of other parents; killing a whole tree.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "launcher/core/base/ChildProcess.h"
#include "launcher/core/base/IoError.h"
#include "launcher/core/base/Process.h"
#include "launcher/core/base/ProcessStat.h"
#include "launcher/core/base/UniqueFd.h"
#include "tests/support/TempHome.h"

namespace velkorand::launcher::core::base {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Pipe {
  UniqueFd Read;
  UniqueFd Write;

  Pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
    Read.Reset(fds[0]);
    Write.Reset(fds[1]);
  }

  // Everything written until every writer has closed its end.
  std::string ReadAll() {
    Write.Reset();
    std::string text;
    char buffer[512];
    for (;;) {
      const ssize_t got = ::read(Read.Get(), buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return text;
      text.append(buffer, static_cast<std::size_t>(got));
    }
  }

  // The next line, without its end; "" when the writers closed first.
  std::string ReadLine() {
    std::string line;
    char c = 0;
    while (::read(Read.Get(), &c, 1) == 1 && c != '\n') line += c;
    return line;
  }
};

TEST(ProcessStatTest, ReadsTheFieldsAfterTheLastParenthesis) {
  const std::string tail = " 103 0 0 0 0 0 0 0 20 0 1 0 287994 2998272 410";
  struct Case {
    std::string Line;
    std::optional<ProcessStat> Expected;
  };
  const std::vector<Case> cases = {
      {"26665 (head) R 26657 26650 27744 0 -1 4194304" + tail + "\n", ProcessStat{'R', 26657, 26650, 287994}},
      {"7 (a) b) (c d) Z 1 7 7 0 -1 4194304" + tail, ProcessStat{'Z', 1, 7, 287994}},
      {"7 () S 1 7 7 0 -1 4194304" + tail, ProcessStat{'S', 1, 7, 287994}},
      {"7 (x) S 1 7 7 0 -1 4194304 0 0", std::nullopt},
      {"7 x S 1 7 7 0 -1 4194304" + tail, std::nullopt},
      {"7 (x) SS 1 7 7 0 -1 4194304" + tail, std::nullopt},
      {"7 (x) S one 7 7 0 -1 4194304" + tail, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ProcessStat::Parse(c.Line), c.Expected) << c.Line;
}

TEST(ProcessStatTest, KnowsThisProcessAndNoneForAnIdNotInUse) {
  const std::optional<ProcessStat> self = ProcessStat::Of(::getpid());
  ASSERT_TRUE(self);
  EXPECT_EQ(self->Parent, ::getppid());
  EXPECT_FALSE(self->Exited());
  const auto now = std::chrono::system_clock::now();
  EXPECT_LE(self->StartUtc(), now + 1s);
  EXPECT_GT(self->StartUtc(), now - 24h);
  EXPECT_EQ(self->StartMarker(), ProcessStat::BootId() + "/" + std::to_string(self->StartTicks));
  EXPECT_EQ(ProcessStat::BootId().size(), 36u);

  EXPECT_EQ(ProcessStat::Of(0x7fffffff), std::nullopt);
  EXPECT_EQ(ProcessStat::Of(-1), std::nullopt);
  const std::vector<pid_t> all = ProcessStat::AllIds();
  EXPECT_NE(std::find(all.begin(), all.end(), ::getpid()), all.end());
}

TEST(ProcessTest, AChildAnswersItsExitCodeOrTheSignalThatEndedIt) {
  struct Case {
    std::string Script;
    int Code;
  };
  for (const Case& c : std::vector<Case>{{"exit 7", 7}, {"exit 0", 0}, {"kill -9 $$", 128 + SIGKILL}}) {
    Process child = Process::Child(ChildProcess::Start("/bin/sh", {"-c", c.Script}));
    EXPECT_EQ(child.WaitForExit(), std::optional<int>(c.Code)) << c.Script;
  }
}

TEST(ProcessTest, AProcessOfAnotherParentIsWaitedForThroughItsHandle) {
  // The shell starts the sleeper and ends, so the sleeper is nobody's child here.
  Pipe out;
  ChildProcess::Options options;
  options.StandardOutput = out.Write.Get();
  std::unique_ptr<ChildProcess> shell = ChildProcess::Spawn("/bin/sh", {"-c", "sleep 1000 & echo $!"}, options);
  const pid_t sleeper = std::stoi(out.ReadLine());
  shell->Wait();
  EXPECT_EQ(shell->ExitCode(), std::optional<int>(0));

  std::optional<Process> opened = Process::Open(sleeper);
  ASSERT_TRUE(opened);
  EXPECT_FALSE(opened->IsChild());
  EXPECT_FALSE(opened->HasExited());
  ASSERT_EQ(::kill(sleeper, SIGKILL), 0);
  EXPECT_EQ(opened->WaitForExit(), std::nullopt);
  EXPECT_TRUE(opened->HasExited());
  opened->Release();
  EXPECT_THROW(opened->WaitForExit(), IoError);
  EXPECT_EQ(Process::Open(0x7fffffff), std::nullopt);
}

TEST(ChildProcessTest, StartsInItsFolderWithItsStreamsAndOnlyThoseDescriptors) {
  tests::TempHome home;
  const fs::path folder = home.Path("game/versions/0.42.1/x").parent_path();
  fs::create_directories(folder);
  Pipe out;
  Pipe error;
  // A descriptor someone left inheritable is still not handed on.
  UniqueFd stray = UniqueFd::Open((home.Root() / "stray").string(), O_WRONLY | O_CREAT, 0600);
  ASSERT_EQ(::fcntl(stray.Get(), F_SETFD, 0), 0);
  ChildProcess::Options options;
  options.WorkingFolder = folder.string();
  options.StandardOutput = out.Write.Get();
  options.StandardError = error.Write.Get();
  std::unique_ptr<ChildProcess> child =
      ChildProcess::Spawn("/bin/sh", {"-c", "pwd; echo problem >&2; exec ls /proc/self/fd"}, options);
  const std::string printed = out.ReadAll();
  SCOPED_TRACE(printed);
  EXPECT_EQ(error.ReadAll(), "problem\n");
  child->Wait();
  EXPECT_EQ(child->ExitCode(), std::optional<int>(0));
  // ls lists its own descriptors: the three it was given and the folder it reads, 3.
  EXPECT_EQ(printed, folder.string() + "\n0\n1\n2\n3\n");

  EXPECT_THROW(ChildProcess::Start("/bin/true", {}, (home.Root() / "missing").string()), IoError);
  EXPECT_THROW(ChildProcess::Start((home.Root() / "stray").string(), {}), IoError);
}

TEST(ChildProcessTest, AChildOfItsOwnGroupLeadsIt) {
  Pipe out;
  ChildProcess::Options options;
  options.StandardOutput = out.Write.Get();
  options.OwnProcessGroup = true;
  std::unique_ptr<ChildProcess> child = ChildProcess::Spawn("/bin/sh", {"-c", "exec sleep 1000"}, options);
  const std::optional<ProcessStat> stat = ProcessStat::Of(child->Pid());
  ASSERT_TRUE(stat);
  EXPECT_EQ(stat->Group, child->Pid());
  child->KillGroup();
  child->Wait();
  Process plain = Process::Child(ChildProcess::Start("/bin/sleep", {"1000"}));
  EXPECT_EQ(ProcessStat::Of(plain.Id())->Group, ::getpgrp());
  ::kill(plain.Id(), SIGKILL);
  plain.WaitForExit();
}

// Kills what a test started when it ends early, so nothing outlives the test.
struct Leftovers {
  std::vector<pid_t> Pids;
  ~Leftovers() {
    for (const pid_t pid : Pids) ::kill(pid, SIGKILL);
  }
};

TEST(ChildProcessTest, KillingATreeEndsEveryDescendantAlsoInGroupsOfTheirOwn) {
  Pipe out;
  ChildProcess::Options options;
  options.StandardOutput = out.Write.Get();
  options.OwnProcessGroup = true;
  // A child, a grandchild through a subshell, and a grandchild in a session of its own; the
  // root waits, as a build waits for its workers.
  std::unique_ptr<ChildProcess> root = ChildProcess::Spawn(
      "/bin/sh",
      {"-c",
       "sleep 1000 & echo $!; (sleep 1000 & echo $!; wait) & setsid /bin/sh -c 'echo $$; exec sleep 1000' & wait"},
      options);
  Leftovers leftovers{{root->Pid()}};
  std::vector<pid_t> descendants;
  for (int i = 0; i < 3; ++i) {
    const std::string line = out.ReadLine();
    ASSERT_FALSE(line.empty());
    descendants.push_back(std::stoi(line));
    leftovers.Pids.push_back(descendants.back());
  }
  const auto ownSession = std::find_if(descendants.begin(), descendants.end(), [&](pid_t pid) {
    const std::optional<ProcessStat> stat = ProcessStat::Of(pid);
    return stat && stat->Group != root->Pid();
  });
  ASSERT_NE(ownSession, descendants.end());

  std::vector<Process> opened;
  for (const pid_t pid : descendants) opened.push_back(*Process::Open(pid));

  root->KillTree();
  root->Wait();
  EXPECT_EQ(root->ExitCode(), std::optional<int>(128 + SIGKILL));
  // Once it has been reaped, its number is no longer killed.
  root->KillTree();
  for (const Process& descendant : opened) EXPECT_TRUE(descendant.ExitsWithin(10s)) << descendant.Id();
  out.ReadAll();  // every writer of the pipe is gone
}

}  // namespace
}  // namespace velkorand::launcher::core::base
