#include "launcher/core/logs/LauncherLog.h"

#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <set>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <re2/re2.h>

#include "launcher/core/base/IoError.h"
#include "tests/support/TempHome.h"

extern char** environ;

namespace velkorand::launcher::core::logs {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using velkorand::tests::ReadFile;
using velkorand::tests::TempHome;
using velkorand::tests::WriteFile;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// ---- child processes ----

struct Pipe {
  int read = -1;
  int write = -1;
  Pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
    read = fds[0];
    write = fds[1];
  }
};

// Starts the log child with the given descriptors as its stdin/stdout/stderr (-1: /dev/null).
pid_t SpawnChild(const std::vector<std::string>& args, int in, int out, int err) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const int fds[3] = {in, out, err};
  for (int target = 0; target < 3; ++target) {
    if (fds[target] >= 0) {
      posix_spawn_file_actions_adddup2(&actions, fds[target], target);
    } else {
      posix_spawn_file_actions_addopen(&actions, target, "/dev/null", target == 0 ? O_RDONLY : O_WRONLY, 0);
    }
  }
  std::vector<std::string> all = {VELKORAND_LOG_CHILD};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("posix_spawn failed");
  return pid;
}

int WaitFor(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
  }
  return status;
}

std::string ReadAll(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

struct ChildRun {
  int status;
  std::string out;
  std::string err;
};

ChildRun RunChild(const std::vector<std::string>& args) {
  Pipe out;
  Pipe err;
  const pid_t pid = SpawnChild(args, -1, out.write, err.write);
  ::close(out.write);
  ::close(err.write);
  std::string errText;
  std::thread errReader([&] { errText = ReadAll(err.read); });
  std::string outText = ReadAll(out.read);
  errReader.join();
  return ChildRun{WaitFor(pid), outText, errText};
}

// ---- rotation ----

void WriteEarlierRuns(const std::filesystem::path& folder) {
  WriteFile(folder / "launcher.log", "current run\n");
  for (int n = 1; n <= 5; ++n) WriteFile(folder / LauncherLog::RunFileName(n), fmt::format("run {}\n", n));
}

TEST(LauncherLogTest, TheLockHolderShiftsTheEarlierRunsAndStartsAnew) {
  TempHome home;
  const auto folder = home.Root() / "logs";
  WriteEarlierRuns(folder);
  auto log = LauncherLog::Start(folder.string(), true, nullptr, nullptr);
  EXPECT_TRUE(log->HasFile());
  EXPECT_EQ(log->Note(), "");
  log->Out().WriteLine("[TEST] this run");
  log->Dispose();

  EXPECT_EQ(ReadFile(folder / "launcher.log"), "[TEST] this run\n");
  EXPECT_EQ(ReadFile(folder / "launcher.1.log"), "current run\n");
  for (int n = 2; n <= 5; ++n) EXPECT_EQ(ReadFile(folder / LauncherLog::RunFileName(n)), fmt::format("run {}\n", n - 1));
  EXPECT_FALSE(std::filesystem::exists(folder / "launcher.6.log"));
}

TEST(LauncherLogTest, WithoutTheLockNothingMovesAndTheRunIsAppended) {
  TempHome home;
  const auto folder = home.Root() / "logs";
  WriteEarlierRuns(folder);
  auto log = LauncherLog::Start(folder.string(), false, nullptr, nullptr);
  log->Out().WriteLine("[TEST] second launcher");
  log->Dispose();

  EXPECT_EQ(ReadFile(folder / "launcher.log"), "current run\n[TEST] second launcher\n");
  for (int n = 1; n <= 5; ++n) EXPECT_EQ(ReadFile(folder / LauncherLog::RunFileName(n)), fmt::format("run {}\n", n));
}

TEST(LauncherLogTest, RotationSkipsMissingRunsAndCreatesTheFolder) {
  TempHome home;
  const auto folder = home.Root() / "state/velkorand/logs";
  auto first = LauncherLog::Start(folder.string(), true, nullptr, nullptr);
  first->Out().WriteLine("[TEST] one");
  first->Dispose();
  WriteFile(folder / "launcher.3.log", "run 3\n");
  auto second = LauncherLog::Start(folder.string(), true, nullptr, nullptr);
  second->Dispose();

  EXPECT_EQ(ReadFile(folder / "launcher.1.log"), "[TEST] one\n");
  EXPECT_FALSE(std::filesystem::exists(folder / "launcher.2.log"));
  EXPECT_EQ(ReadFile(folder / "launcher.4.log"), "run 3\n");
  EXPECT_EQ(ReadFile(folder / "launcher.log"), "");
}

TEST(LauncherLogTest, AFailedRotationAppendsAndSaysSo) {
  TempHome home;
  const auto folder = home.Root() / "logs";
  WriteFile(folder / "launcher.log", "current run\n");
  // A folder where run 5 should be can't be deleted as a file.
  WriteFile(folder / "launcher.5.log" / "stuck", "x");
  std::stringbuf err;
  auto log = LauncherLog::Start(folder.string(), true, nullptr, &err);
  EXPECT_TRUE(log->HasFile());
  EXPECT_THAT(log->Note(), ::testing::StartsWith(
                               "[LAUNCHER] couldn't keep the earlier runs' logs, so this run is appended: "));
  EXPECT_THAT(log->Note(), HasSubstr("launcher.5.log"));
  log->Out().WriteLine("[TEST] appended");
  log->Dispose();
  EXPECT_EQ(ReadFile(folder / "launcher.log"), "current run\n[TEST] appended\n");
}

TEST(LauncherLogTest, WithoutAFileTheLinesReachTheConsoleOnly) {
  TempHome home;
  const auto notAFolder = home.Root() / "logs";
  WriteFile(notAFolder, "a file where the folder should be");
  std::stringbuf out;
  auto log = LauncherLog::Start(notAFolder.string(), true, &out, nullptr);
  EXPECT_FALSE(log->HasFile());
  EXPECT_THAT(log->Note(), ::testing::StartsWith("[LAUNCHER] no log file: "));
  log->Out().WriteLine("[TEST] still shown");
  log->Dispose();
  EXPECT_EQ(out.str(), "[TEST] still shown\n");
  EXPECT_EQ(ReadFile(notAFolder), "a file where the folder should be");
}

TEST(LauncherLogTest, APipeInTheLogsPlaceIsNoLogFileAndNoHang) {
  TempHome home;
  const auto folder = home.Root() / "logs";
  std::filesystem::create_directories(folder);
  ASSERT_EQ(::mkfifo((folder / "launcher.log").c_str(), 0600), 0);
  std::stringbuf out;
  // Without the lock nothing is rotated away, so the run would append to the pipe itself.
  auto log = LauncherLog::Start(folder.string(), false, &out, nullptr);
  EXPECT_THAT(log->Note(), ::testing::StartsWith("[LAUNCHER] no log file: "));
  log->Out().WriteLine("[TEST] still shown");
  log->Dispose();
  EXPECT_EQ(out.str(), "[TEST] still shown\n");
}

TEST(LauncherLogTest, ALinkInTheLogsPlaceIsMovedAsideAndNeverWrittenThrough) {
  for (const bool lockHeld : {false, true}) {
    SCOPED_TRACE(lockHeld);
    TempHome home;
    const auto folder = home.Root() / "logs";
    WriteFile(home.Root() / "someone-elses.txt", "theirs");
    std::filesystem::create_directories(folder);
    std::filesystem::create_symlink(home.Root() / "someone-elses.txt", folder / "launcher.log");
    WriteFile(home.Root() / "run-one.txt", "theirs too");
    std::filesystem::create_symlink(home.Root() / "run-one.txt", folder / LauncherLog::RunFileName(1));
    std::stringbuf out;
    std::stringbuf error;
    auto log = LauncherLog::Start(folder.string(), lockHeld, &out, &error);
    log->Install();
    std::cout << "[TEST] a line of this run\n";
    log->Dispose();
    EXPECT_EQ(ReadFile(home.Root() / "someone-elses.txt"), "theirs");
    EXPECT_EQ(ReadFile(home.Root() / "run-one.txt"), "theirs too");
    EXPECT_FALSE(std::filesystem::is_symlink(folder / "launcher.log"));
    EXPECT_THAT(ReadFile(folder / "launcher.log"), HasSubstr("[TEST] a line of this run"));
    if (!lockHeld) {
      // The lock holder rotates the link away as a link; a run that appends moves it aside.
      EXPECT_THAT(error.str(), HasSubstr("was a link, which the launcher doesn't write through: moved aside as"));
    }
  }
}

// ---- line writers ----

TEST(LauncherLogTest, LineWritersSplitAtLineFeedsDropCarriageReturnsAndRedact) {
  TempHome home;
  const auto folder = home.Root() / "logs";
  std::stringbuf out;
  auto log = LauncherLog::Start(folder.string(), true, &out, nullptr);
  log->Out().Write("a\r\nb\n");
  log->Out().Write("[NET] refresh_token=r1x2&next");
  EXPECT_EQ(out.str(), "a\nb\n");  // the unfinished line waits
  log->Out().Write(" ok\n");
  log->Out().WriteLine("");
  log->Out().Write("pending");
  log->Dispose();
  const std::string expected = "a\nb\n[NET] refresh_token=[redacted]&next ok\n\npending\n";
  EXPECT_EQ(out.str(), expected);
  EXPECT_EQ(ReadFile(folder / "launcher.log"), expected);
}

TEST(LauncherLogTest, StandardStreamsWrittenThroughTheWritersKeepWorking) {
  TempHome home;
  const auto folder = home.Root() / "logs";
  std::stringbuf out;
  auto log = LauncherLog::Start(folder.string(), true, &out, nullptr);
  std::ostream stream(&log->Out());
  stream << "[TEST] " << 3 << " pieces" << std::endl;
  stream << "[TEST] a char: " << 'x' << '\n';
  EXPECT_TRUE(stream.good());
  log->Dispose();
  EXPECT_EQ(ReadFile(folder / "launcher.log"), "[TEST] 3 pieces\n[TEST] a char: x\n");
}

// A console that checks, as each line reaches it, whether the file already holds that line.
class FileFirstProbe : public std::streambuf {
 public:
  explicit FileFirstProbe(std::filesystem::path file) : file_(std::move(file)) {}
  std::vector<bool> inFileFirst;

 protected:
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    inFileFirst.push_back(ReadFile(file_).find(std::string(s, static_cast<std::size_t>(n))) != std::string::npos);
    return n;
  }

 private:
  std::filesystem::path file_;
};

class BrokenConsole : public std::streambuf {
 protected:
  std::streamsize xsputn(const char*, std::streamsize) override { throw std::runtime_error("terminal gone"); }
  int sync() override { return -1; }
};

class ClosedConsole : public std::streambuf {
 protected:
  std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
  int sync() override { return -1; }
};

TEST(LauncherLogTest, TheFileGetsEachLineBeforeTheConsoleAndDespiteIt) {
  TempHome home;
  const auto folder = home.Root() / "logs";
  FileFirstProbe probe(folder / "launcher.log");
  BrokenConsole broken;
  ClosedConsole closed;
  auto log = LauncherLog::Start(folder.string(), true, &probe, &broken);
  log->Out().WriteLine("[TEST] one");
  log->Error().WriteLine("[TEST] two");
  log->Out().WriteLine("[TEST] three");
  log->Dispose();
  EXPECT_EQ(probe.inFileFirst, (std::vector<bool>{true, true}));
  EXPECT_EQ(ReadFile(folder / "launcher.log"), "[TEST] one\n[TEST] two\n[TEST] three\n");

  auto again = LauncherLog::Start(folder.string(), false, &closed, &closed);
  again->Error().WriteLine("[TEST] four");
  again->Dispose();
  EXPECT_THAT(ReadFile(folder / "launcher.log"), ::testing::EndsWith("[TEST] three\n[TEST] four\n"));
}

TEST(LauncherLogTest, PiecesFromEightThreadsLandAsWholeLinesOfOneStream) {
  TempHome home;
  const auto folder = home.Root() / "logs";
  auto log = LauncherLog::Start(folder.string(), true, nullptr, nullptr);
  constexpr int kThreads = 8;
  constexpr int kPieces = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const char stream = t % 2 == 0 ? 'o' : 'e';
      LauncherLog::LineWriter& writer = stream == 'o' ? log->Out() : log->Error();
      for (int i = 0; i < kPieces; ++i) {
        writer.Write(fmt::format("<{}{}:{}>", stream, t, i));
        if (i % 7 == 6) writer.Write("\n");
      }
      writer.Write("\n");
    });
  }
  for (auto& thread : threads) thread.join();
  log->Dispose();

  const std::string text = ReadFile(folder / "launcher.log");
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  const RE2 oneStream("(?:<o\\d:\\d+>)*|(?:<e\\d:\\d+>)*");
  const RE2 piece("(<[oe]\\d:\\d+>)");
  std::set<std::string> pieces;
  for (const std::string& line : Lines(text)) {
    ASSERT_TRUE(RE2::FullMatch(line, oneStream)) << line;
    re2::StringPiece rest(line);
    std::string one;
    while (RE2::FindAndConsume(&rest, piece, &one)) EXPECT_TRUE(pieces.insert(one).second) << one;
  }
  EXPECT_EQ(pieces.size(), static_cast<std::size_t>(kThreads * kPieces));
}

// ---- errors ----

TEST(LauncherLogTest, FullTextNamesTheTypeTheMessageAndEveryCause) {
  std::exception_ptr nested;
  try {
    try {
      throw std::runtime_error("disk full");
    } catch (...) {
      std::throw_with_nested(base::IoError("can't save settings.json", 28));
    }
  } catch (...) {
    nested = std::current_exception();
  }
  EXPECT_EQ(LauncherLog::FullText(nested),
            "velkorand::launcher::core::base::IoError: can't save settings.json\n"
            " ---> std::runtime_error: disk full");
  EXPECT_EQ(LauncherLog::FullText(std::make_exception_ptr(42)), "int");
  EXPECT_EQ(LauncherLog::FullText(std::make_exception_ptr(std::out_of_range("index 7"))),
            "std::out_of_range: index 7");
}

TEST(LauncherLogTest, CrashReportsEachErrorOnceAndTaskFaultsAreLogged) {
  TempHome home;
  const auto folder = home.Root() / "logs";
  std::stringbuf err;
  auto log = LauncherLog::Start(folder.string(), true, nullptr, &err);
  const auto boom = std::make_exception_ptr(std::runtime_error("boom with password=hunter2"));
  log->Crash(boom, "UI thread");
  log->Crash(boom, "app domain");
  log->Crash(std::make_exception_ptr(std::logic_error("other")), "app domain");
  log->TaskFault(std::make_exception_ptr(std::runtime_error("late")));
  log->Dispose();
  const std::string expected =
      "[LAUNCHER] unhandled exception (UI thread): std::runtime_error: boom with password=[redacted]\n"
      "[LAUNCHER] unhandled exception (app domain): std::logic_error: other\n"
      "[LAUNCHER] a background task failed and nobody saw it (not fatal, the launcher carries on): "
      "std::runtime_error: late\n";
  EXPECT_EQ(ReadFile(folder / "launcher.log"), expected);
  EXPECT_EQ(err.str(), expected);
}

// ---- the process's own streams, in child processes ----

TEST(LauncherLogTest, InstalledLogCarriesTheStandardStreamsAndUnobservedFaults) {
  TempHome home;
  const auto folder = home.Root() / "logs";
  const ChildRun run = RunChild({"install", folder.string()});
  ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.err;

  const std::string log = ReadFile(folder / "launcher.log");
  EXPECT_EQ(Lines(log), (std::vector<std::string>{
                            "[CHILD] out 42",
                            "[CHILD] err with token=[redacted]",
                            "[CHILD] clog",
                            "[CHILD] through the sink",
                            "[LAUNCHER] a background task failed and nobody saw it (not fatal, the launcher carries "
                            "on): velkorand::launcher::core::base::IoError: job failed, password=[redacted]",
                            "[LAUNCHER] a background task failed and nobody saw it (not fatal, the launcher carries "
                            "on): std::logic_error: posted step failed",
                        }));
  EXPECT_EQ(run.out, "[CHILD] out 42\n[CHILD] after dispose\n");
  EXPECT_THAT(run.err, HasSubstr("[CHILD] err with token=[redacted]\n"));
  EXPECT_THAT(run.err, Not(HasSubstr("hunter2")));
}

TEST(LauncherLogTest, AnExceptionThatEndsTheProcessIsLogged) {
  TempHome home;
  const auto folder = home.Root() / "logs";
  const ChildRun run = RunChild({"terminate", folder.string()});
  ASSERT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == SIGABRT);
  EXPECT_EQ(ReadFile(folder / "launcher.log"),
            "[LAUNCHER] unhandled exception (app domain): std::runtime_error: worker gave up, secret=[redacted]\n");
  EXPECT_THAT(run.err, Not(HasSubstr("secret=abc")));
}

TEST(LauncherLogTest, AClosedStandardOutputNeitherStopsTheProcessNorLosesLines) {
  TempHome home;
  const auto folder = home.Root() / "logs";
  Pipe in;
  Pipe out;
  const pid_t pid = SpawnChild({"closed-pipe", folder.string()}, in.read, out.write, -1);
  ::close(in.read);
  ::close(out.write);
  // Like `| head -1`: take the first line, then close the reading end.
  std::string first;
  char c;
  while (::read(out.read, &c, 1) == 1 && c != '\n') first += c;
  ::close(out.read);
  EXPECT_EQ(first, "[CHILD] first");
  ::close(in.write);
  const int status = WaitFor(pid);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);

  const std::vector<std::string> lines = Lines(ReadFile(folder / "launcher.log"));
  ASSERT_EQ(lines.size(), 2002u);
  EXPECT_EQ(lines.front(), "[CHILD] first");
  EXPECT_EQ(lines.back(), "[CHILD] done");
  std::set<std::string> seen(lines.begin(), lines.end());
  for (int i = 0; i < 1000; ++i) {
    EXPECT_TRUE(seen.count(fmt::format("[CHILD] out {}", i))) << i;
    EXPECT_TRUE(seen.count(fmt::format("[CHILD] err {}", i))) << i;
  }
}

TEST(LauncherLogTest, ChildProcessesDoNotInheritTheLogFile) {
  TempHome home;
  const auto folder = home.Root() / "logs";
  auto log = LauncherLog::Start(folder.string(), true, nullptr, nullptr);
  ASSERT_TRUE(log->HasFile());
  // A descriptor opened without close-on-exec shows that the child's listing sees inherited ones.
  const auto control = home.Root() / "inherited.txt";
  WriteFile(control, "x");
  const int inherited = ::open(control.c_str(), O_RDONLY);
  ASSERT_GE(inherited, 0);
  const ChildRun run = RunChild({"fds"});
  ::close(inherited);
  log->Dispose();
  ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0);
  EXPECT_THAT(run.out, HasSubstr("inherited.txt"));
  EXPECT_THAT(run.out, Not(HasSubstr("launcher.log")));
}

TEST(LauncherLogTest, SecretsWrittenInPiecesFromManyThreadsNeverReachTheLog) {
  TempHome home;
  const auto folder = home.Root() / "logs";
  const ChildRun run = RunChild({"secrets", folder.string()});
  ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.err;
  const std::vector<std::string> lines = Lines(ReadFile(folder / "launcher.log"));
  EXPECT_EQ(lines.size(), 16u * 500u);
  std::size_t leaks = 0;
  for (const std::string& line : lines) {
    if (line != "password=[redacted]" && ++leaks <= 5) ADD_FAILURE() << line;
  }
  EXPECT_EQ(leaks, 0u);
  EXPECT_EQ(run.out.find("s3cr3t"), std::string::npos) << "a secret reached the console";
}

// A line whose write fails part-way (the file may grow by 10 bytes only, as on a nearly full
// disk) leaves no torn piece for the next line to be glued to.
TEST(LauncherLogTest, ALineThatCouldNotBeWrittenWholeLeavesNoTornLine) {
  const std::string failed = "[CHILD] a line far longer than the room that is left";
  for (const bool held : {true, false}) {
    SCOPED_TRACE(held ? "lock held" : "no lock");
    TempHome home;
    const auto folder = home.Root() / "logs";
    const ChildRun run = RunChild({"torn", folder.string(), held ? "1" : "0"});
    ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << WEXITSTATUS(run.status);
    const std::string log = ReadFile(folder / "launcher.log");
    if (held) {
      // The only writer cuts the file back to where the line began.
      EXPECT_EQ(log, "[CHILD] first\n[CHILD] after\n");
    } else {
      // Another launcher may be appending too: the piece stays, and the next line starts anew.
      const std::vector<std::string> lines = Lines(log);
      ASSERT_EQ(lines.size(), 3u) << log;
      EXPECT_EQ(lines[0], "[CHILD] first");
      EXPECT_EQ(lines[1], failed.substr(0, 10));
      EXPECT_EQ(lines[2], "[CHILD] after");
    }
  }
}

TEST(LauncherLogTest, FaultsReportedBeforeTheLogStartsOrAfterItEndsAreRedacted) {
  TempHome home;
  const auto folder = home.Root() / "logs";
  const ChildRun run = RunChild({"early-fault", folder.string()});
  ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.err;
  for (const char* secret : {"hunter1", "hunter2", "hunter3", "hunter4"}) EXPECT_THAT(run.err, Not(HasSubstr(secret)));
  EXPECT_EQ(Lines(run.err), (std::vector<std::string>{
                                "[LAUNCHER] unobserved failure in the claim: velkorand::launcher::core::base::IoError "
                                "(its message is held back: secrets in it could not be redacted yet)",
                                "[LAUNCHER] unobserved failure in the claim: second, password=[redacted]",
                                "[LAUNCHER] unobserved failure in the exit: third, password=[redacted]",
                                "secret=[redacted]",
                            }));
}

}  // namespace
}  // namespace velkorand::launcher::core::logs
