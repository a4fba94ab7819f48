// The checkout runner with a stub build tool found on a real PATH, the stand-in game as Godot,
// and real processes: the build's lines in the log, its failures, stopping it with everything it
// started, and the game's run.
#include <csignal>
#include <filesystem>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "launcher/core/base/Process.h"
#include "launcher/core/launch/BuildToolSearch.h"
#include "launcher/core/launch/CheckoutRunner.h"
#include "launcher/core/launch/LaunchOptions.h"
#include "tests/launcher/core/launch/CheckoutFixture.h"

namespace velkorand::launcher::core::launch {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The answer both to the start whose build was interrupted and to a start made after the stop.
constexpr const char* Stopped = "The checkout's build was stopped, so the game wasn't started.";

class CheckoutRunnerTest : public CheckoutFixture {};

TEST_F(CheckoutRunnerTest, BuildsTheCheckoutThenStartsGodotOnItsGameFolder) {
  // The stub writes its working folder and then its arguments, one a line, to a file, and prints
  // to both output streams, so the test sees how the tool was called and what was read from it.
  BuildTool(fmt::format("printf '%s\\n' \"$PWD\" \"$@\" > {}\n"
                        "echo 'Restore complete.'\necho 'warning CS0168: unused' >&2\necho 'Build succeeded.'\n",
                        (home_.Root() / "build-args").string()));
  SetOptions(Staying("--fullscreen"));
  auto runner = Checkout();

  const CheckoutRunner::Outcome outcome = runner->StartAsync();
  // No text means no problem: the outcome becomes ready once the build has ended and the game has
  // been started.
  EXPECT_EQ(Outcome(outcome), std::nullopt);
  EXPECT_TRUE(runner->Active());
  EXPECT_FALSE(runner->Building());
  // The first line is the working folder, the other three are the arguments in order.
  EXPECT_EQ(tests::ReadFile(home_.Root() / "build-args"),
            GameDir() + "\nbuild\n" + GameDir() + "/Velkorand.csproj\n--disable-build-servers\n");
  const std::vector<std::string> lines = log_.Lines();
  // Guards the fixed indexes below: one line for the command, three of build output, the exit and
  // the start of the game.
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines[0], "[LAUNCHER] building the checkout: " + Tool() + " build " + GameDir() +
                          "/Velkorand.csproj --disable-build-servers");
  // The two streams are read apart, so only each stream's own order is fixed.
  const std::vector<std::string> build(lines.begin() + 1, lines.begin() + 4);
  EXPECT_LT(std::find(build.begin(), build.end(), "[BUILD] Restore complete."),
            std::find(build.begin(), build.end(), "[BUILD] Build succeeded."));
  EXPECT_NE(std::find(build.begin(), build.end(), "[BUILD] warning CS0168: unused"), build.end());
  // The exit line follows all three output lines, so both streams have to be read to their end
  // before the code is logged.
  EXPECT_EQ(lines[4], "[LAUNCHER] the checkout's build exited with code 0");
  ASSERT_EQ(Games().size(), 1u);
  const pid_t pid = Games()[0];
  // Cuts the line before the pipe option, whose name is new in each run.
  EXPECT_EQ(lines[5].substr(0, lines[5].find(" --launcher-pipe=vk-")),
            fmt::format("[LAUNCHER] started {} (process {}) --path {}", godot_, pid, GameDir()));

  ASSERT_TRUE(WaitForToken());
  const std::vector<std::string> report = ReportLines();
  // The runner's own --path and folder come before the options from the settings.
  EXPECT_EQ(std::vector<std::string>(report.begin(), report.begin() + 4),
            (std::vector<std::string>{std::string("platform ") + PlatformOrigin, "option --path", "option " + GameDir(),
                                      "option --fullscreen"}));
  EXPECT_EQ(Outcome(runner->StartAsync()), "The game is already running.");
  // No record is kept for a checkout run.
  EXPECT_EQ(RecordNames(), std::vector<std::string>{});

  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  ASSERT_TRUE(WaitForExits(1));
  // The exit count alone doesn't show that the watch job has ended; waiting for it makes the state
  // checks below stable.
  ASSERT_TRUE(runner->Watch().WaitFor(10s));
  EXPECT_FALSE(runner->Active());
  EXPECT_EQ(Exits(), 1);
  // A death by signal is logged as 128 plus its number: SIGTERM is 15, so the line says 143.
  EXPECT_TRUE(log_.Has(fmt::format("[LAUNCHER] the game (process {}) exited with code {}", pid, 128 + SIGTERM)));
}

TEST_F(CheckoutRunnerTest, ABuildThatFailsStartsNoGame) {
  BuildTool("echo 'error CS1002: ; expected' >&2\nexit 1\n");
  auto runner = Checkout();
  // The answer carries only the exit code; the compiler's own message is left to the log, checked
  // below.
  EXPECT_EQ(Outcome(runner->StartAsync()),
            "The checkout's build failed (dotnet exited with code 1), so the game wasn't started: see Logs.");
  EXPECT_TRUE(log_.Has("[BUILD] error CS1002: ; expected"));
  EXPECT_TRUE(log_.Has("[LAUNCHER] the checkout's build exited with code 1"));
  EXPECT_EQ(Games(), std::vector<pid_t>{});
  EXPECT_FALSE(runner->Active());
  EXPECT_FALSE(runner->Building());
}

// Runs one refusal after another in the same fixture and checks that each leaves no game and an
// idle runner.
TEST_F(CheckoutRunnerTest, RefusalsBeforeAndAfterTheBuild) {
  struct Case {
    const char* Name;
    // Spoils one thing in a state that is otherwise ready to start.
    std::function<void(CheckoutRunnerTest&)> Arrange;
    std::optional<std::string> Problem;  // the mode's problem
    std::string Answer;
    // Tells whether the refusal comes after the build: the first three cases must not run the
    // tool, the last two are decided once it has finished.
    bool Builds;
  };
  const std::string noTool =
      "The checkout's build couldn't run: dotnet wasn't found on PATH, in DOTNET_ROOT or where its installers put "
      "it, so the game wasn't started: see Logs.";
  const std::vector<Case> cases = {
      {"mode problem", [](CheckoutRunnerTest&) {}, "The checkout rel isn't an absolute path.",
       "The checkout rel isn't an absolute path.", false},
      {"options", [](CheckoutRunnerTest& t) { t.SetOptions("--platform-url=https://x.test"); }, std::nullopt,
       GameRunner::OptionsRefused(*LaunchOptions::Split(std::string("--platform-url=https://x.test")).Problem), false},
      {"no build tool", [](CheckoutRunnerTest& t) { fs::remove(fs::path(t.tools_) / "dotnet"); }, std::nullopt, noTool,
       false},
      {"signed out during the build", [](CheckoutRunnerTest& t) { t.signedIn_ = false; }, std::nullopt,
       "You were signed out while the checkout built, so the game wasn't started.", true},
      {"no server", [](CheckoutRunnerTest& t) { t.ChooseServer(false); }, std::nullopt,
       "No server is chosen: pick one in Settings.", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Empties the log, or the built line of an earlier case would count for this one.
    log_.Take();
    SetOptions(std::nullopt);
    ChooseServer(true);
    signedIn_ = true;
    // Written anew for each case, since one of them deletes the tool.
    BuildTool("echo built\n");
    // Has to come before the runner is made, which is handed the settings at that moment.
    c.Arrange(*this);
    auto runner = Checkout(c.Problem);
    EXPECT_EQ(Outcome(runner->StartAsync()), c.Answer);
    EXPECT_EQ(log_.Has("[BUILD] built"), c.Builds);
    if (c.Answer == noTool) {
      EXPECT_TRUE(log_.Has("[LAUNCHER] " + noTool));
    }
    EXPECT_EQ(Games(), std::vector<pid_t>{});
    EXPECT_FALSE(runner->Building());
    EXPECT_FALSE(runner->Active());
  }
}

TEST_F(CheckoutRunnerTest, ABuildToolThatCantBeRunIsReported) {
  BuildTool("echo built\n");
  // The search only asks whether the file exists, so it still finds the tool; without an execute
  // bit, starting it fails with EACCES, which is 13.
  fs::permissions(Tool(), fs::perms::owner_read | fs::perms::owner_write);
  auto runner = Checkout();
  const std::string failure = fmt::format("can't start {}: Permission denied (errno 13)", Tool());
  EXPECT_EQ(Outcome(runner->StartAsync()),
            "The checkout's build couldn't start (" + failure + "), so the game wasn't started: see Logs.");
  EXPECT_TRUE(log_.Has("[LAUNCHER] the checkout's build couldn't start: " + failure));
  // A checkout runs only through StartAsync: the plain Start throws, and there is no earlier run
  // to adopt.
  EXPECT_THROW(runner->Start(), std::logic_error);
  EXPECT_FALSE(runner->AdoptEarlier());
}

TEST_F(CheckoutRunnerTest, StoppingTheBuildKillsEverythingItStartedAndEveryLaterStart) {
  // The build starts a worker, a worker's worker and one in a session of its own, and waits.
  const std::string pids = (home_.Root() / "pids").string();
  // Each process appends its id to one file, and the script prints ready only when three lines are
  // there. The second sleep is a grandchild, and setsid puts the third outside the build's session
  // and process group, so signalling that group alone wouldn't reach it. The exec keeps the id
  // that was just written.
  BuildTool(fmt::format("sleep 1000 & echo $! >> {0}\n"
                        "(sleep 1000 & echo $! >> {0}; wait) &\n"
                        "setsid /bin/sh -c 'echo $$ >> {0}; exec sleep 1000' &\n"
                        "while [ \"$(wc -l < {0})\" -lt 3 ]; do sleep 0.01; done\n"
                        "echo ready\nwait\n",
                        pids));
  auto runner = Checkout();
  const CheckoutRunner::Outcome outcome = runner->StartAsync();
  // Before this line the id file may be incomplete, and a stop could come before all three exist.
  ASSERT_TRUE(log_.WaitForLine("[BUILD] ready"));
  EXPECT_TRUE(runner->Building());
  // A build in progress blocks a second start with the same answer as a running game.
  EXPECT_EQ(Outcome(runner->StartAsync()), "The game is already running.");
  const std::vector<pid_t> descendants = Descendants();
  ASSERT_EQ(descendants.size(), 3u);
  std::vector<base::Process> opened;
  // Opened while the processes are surely alive; after the stop an id could be gone or belong to
  // another process.
  for (const pid_t pid : descendants) opened.push_back(base::Process::Open(pid).value());

  runner->Stop();
  EXPECT_EQ(Outcome(outcome), Stopped);
  EXPECT_TRUE(log_.Has("[LAUNCHER] the checkout's build was stopped"));
  for (const base::Process& process : opened) EXPECT_TRUE(process.ExitsWithin(10s)) << process.Id();
  EXPECT_FALSE(runner->Building());

  // A later start runs no build.
  log_.Take();
  // The stop is lasting: this start is answered without running the tool, so no new ready line
  // appears in the emptied log.
  EXPECT_EQ(Outcome(runner->StartAsync()), Stopped);
  EXPECT_FALSE(log_.Has("[BUILD] ready"));
  EXPECT_EQ(Games(), std::vector<pid_t>{});
}

TEST_F(CheckoutRunnerTest, StoppingLeavesAStartedGameRunning) {
  BuildTool("echo built\n");
  SetOptions(Staying());
  auto runner = Checkout();
  ASSERT_EQ(Outcome(runner->StartAsync()), std::nullopt);
  ASSERT_TRUE(WaitForToken());
  // Once the build is over, stopping the runner has nothing to kill; the game stays active and its
  // process alive.
  runner->Stop();
  EXPECT_TRUE(runner->Active());
  const pid_t pid = Games().at(0);
  EXPECT_FALSE(base::Process::Open(pid).value().HasExited());
  ::kill(pid, SIGTERM);
  ASSERT_TRUE(WaitForExits(1));
}

}  // namespace
}  // namespace velkorand::launcher::core::launch
