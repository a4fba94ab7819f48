/*
 * Runs MacSwapHost against real files and child processes: it exchanges bundles, checks a
 * signature, starts a program and asks for access. Everything lives below a TempHome, and a small
 * shell script takes the signature tool's place, so each test picks its exit code, output and
 * duration. The two kinds of failure differ: a failed Verify answers false and logs a line, which
 * the fixture collects, while Exchange and Start throw base::IoError.
 */
#include "launcher/core/packaging/MacSwapHost.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "launcher/core/base/IoError.h"
#include "tests/support/TempHome.h"

namespace velkorand::launcher::core::packaging {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class MacSwapHostTest : public ::testing::Test {
 protected:
  // A stand-in for the code-signature tool: it notes its arguments, then runs `body`.
  std::string Tool(const std::string& body) const {
    const fs::path tool = home_.Root() / "codesign";
    // `$0.args` is the script's own path with .args added, and each argument ends in `|`, so the
    // test can see where one stops. The unnamed stream closes at the end of this statement, which
    // matters because Linux refuses to execute a file that is still open for writing.
    std::ofstream(tool) << "#!/bin/sh\nprintf '%s|' \"$@\" > \"$0.args\"\n" << body << "\n";
    fs::permissions(tool, fs::perms::owner_all);
    return tool.string();
  }

  // The log callback holds `this`, so the host mustn't outlive the fixture.
  MacSwapHost Host(const std::string& tool, std::optional<std::chrono::milliseconds> timeout = std::nullopt) {
    return MacSwapHost(settings_, [this](const std::string& line) { lines_.push_back(line); }, tool, timeout);
  }

  // Has to stay the first member: the two paths below are built from it, and members are
  // initialised in the order they're declared.
  tests::TempHome home_;
  std::string settings_ = (home_.Root() / "settings").string();
  // Never created on disk. The script only notes the path, so Verify's answer depends on the
  // script alone.
  std::string bundle_ = (home_.Root() / "Velkorand Launcher.app").string();
  std::vector<std::string> lines_;
};

TEST_F(MacSwapHostTest, ExchangesTwoBundles) {
  tests::WriteFile(home_.Root() / "a/Contents/Info.plist", "a");
  tests::WriteFile(home_.Root() / "b/Contents/Info.plist", "b");
  MacSwapHost host = Host("");
  host.Exchange((home_.Root() / "a").string(), (home_.Root() / "b").string());
  // The paths stay and the contents trade places, so each Info.plist now holds the other folder's
  // text.
  EXPECT_EQ(tests::ReadFile(home_.Root() / "a/Contents/Info.plist"), "b");
  EXPECT_EQ(tests::ReadFile(home_.Root() / "b/Contents/Info.plist"), "a");
}

TEST_F(MacSwapHostTest, AFailedExchangeNamesTheCallAndItsErrno) {
  const std::string a = (home_.Root() / "a").string();
  const std::string b = (home_.Root() / "b").string();
  // Only `a` is created. The missing `b` is what makes the call fail with ENOENT.
  fs::create_directories(a);
  MacSwapHost host = Host("");
  try {
    host.Exchange(a, b);
    FAIL() << "no error";
  } catch (const base::IoError& error) {
    EXPECT_EQ(error.Code(), ENOENT);
    EXPECT_EQ(std::string(error.what()),
              "renamex_np(" + a + ", " + b + ", RENAME_SWAP) failed: No such file or directory (errno 2)");
  }
}

struct VerifyCase {
  const char* Name;
  const char* Body;
  bool Passes;
  const char* LineEnd;  // after "[LAUNCHER] codesign --verify <bundle>"
};

class MacSwapHostVerifyTest : public MacSwapHostTest, public ::testing::WithParamInterface<VerifyCase> {};

TEST_P(MacSwapHostVerifyTest, AnswersTheToolsVerdict) {
  MacSwapHost host = Host(Tool(GetParam().Body));
  EXPECT_EQ(host.Verify(bundle_), GetParam().Passes);
  // One string checks the flags, their order and that the bundle comes last. The space in the
  // bundle's name doesn't split it into two arguments.
  EXPECT_EQ(tests::ReadFile(home_.Root() / "codesign.args"), "--verify|--deep|--strict|" + bundle_ + "|");
  if (GetParam().Passes) {
    EXPECT_TRUE(lines_.empty());
  } else {
    EXPECT_EQ(lines_, std::vector<std::string>{"[LAUNCHER] codesign --verify " + bundle_ + GetParam().LineEnd});
  }
}

// Refused shows what reaches the log: standard output is left out, and the blanks and line ends
// around the error text are cut, so "  invalid signature\n\n" becomes "invalid signature". Killed
// ends by signal 9 and is logged as 128 + 9 = 137, the way a shell reports it. Valid also prints
// something, yet a passing check logs nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, MacSwapHostVerifyTest,
    ::testing::Values(VerifyCase{"Valid", "echo fine; exit 0", true, ""},
                      VerifyCase{"Refused", "echo noise; printf '  invalid signature\\n\\n' >&2; exit 1", false,
                                 " exited 1: invalid signature"},
                      VerifyCase{"RefusedSilently", "exit 1", false, " exited 1: "},
                      VerifyCase{"Killed", "kill -9 $$", false, " exited 137: "}),
    [](const ::testing::TestParamInfo<VerifyCase>& info) { return std::string(info.param.Name); });

TEST_F(MacSwapHostTest, AHungCheckIsKilledWithWhatItStarted) {
  const std::string grandchild = (home_.Root() / "grandchild").string();
  // The script starts a sleep in the background, notes its process id from `$!` and waits for it,
  // so both are still running when the 300 ms are over. Killing the script alone would leave the
  // sleep behind.
  MacSwapHost host = Host(Tool("sleep 1000 & echo $! > " + grandchild + "; wait"), 300ms);
  EXPECT_FALSE(host.Verify(bundle_));
  EXPECT_EQ(lines_, std::vector<std::string>{"[LAUNCHER] codesign --verify " + bundle_ +
                                             " took longer than 0.3 s: killed"});
  // The grandchild is gone, or at most a zombie waiting for its new parent. On a busy machine the
  // kill can come before the shell started it at all, which leaves nothing to look for.
  std::string pid = std::filesystem::exists(grandchild) ? tests::ReadFile(grandchild) : std::string();
  while (!pid.empty() && (pid.back() == '\n' || pid.back() == ' ')) pid.pop_back();
  if (pid.empty()) return;
  // A killed process is still running until the kernel has delivered the signal: give it a while.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  // Declared outside the loop so that the check after it can see the last state read.
  std::string state;
  do {
    std::ifstream in("/proc/" + pid + "/stat");
    std::string number, name;
    // The stat file starts with the process id, the name in brackets and the state letter. Reading
    // by words works because the name, such as (sleep), holds no blank.
    if (!(in >> number >> name >> state)) return;  // gone altogether
    if (state == "Z") break;
    std::this_thread::sleep_for(10ms);
  } while (std::chrono::steady_clock::now() < deadline);
  EXPECT_EQ(state, "Z");
}

TEST_F(MacSwapHostTest, AToolThatCantRunIsAFailedCheck) {
  const std::string missing = (home_.Root() / "no-codesign").string();
  MacSwapHost host = Host(missing);
  // Not being able to start the tool doesn't throw here: it counts as a refusal, with the system's
  // reason in the log.
  EXPECT_FALSE(host.Verify(bundle_));
  EXPECT_EQ(lines_, std::vector<std::string>{"[LAUNCHER] can't run codesign --verify " + bundle_ + ": can't start " +
                                             missing + ": No such file or directory (errno 2)"});
}

TEST_F(MacSwapHostTest, StartsAProgramInItsFolderWithTheArguments) {
  const fs::path folder = home_.Root() / "MacOS";
  fs::create_directories(folder);
  const fs::path program = folder / "velkorand-launcher";
  // The script notes its working folder, then its arguments, and exits with 7. The file must read
  // "<folder>\n--a b|c|", which shows that the folder was set and that "--a b" arrived as one
  // argument.
  std::ofstream(program) << "#!/bin/sh\npwd > \"$0.ran\"; printf '%s|' \"$@\" >> \"$0.ran\"; exit 7\n";
  fs::permissions(program, fs::perms::owner_all);
  MacSwapHost host = Host("");
  // Start returns without waiting for the program, so the loop below has to see it exit before the
  // exit code and the .ran file are read.
  std::unique_ptr<IStartedBuild> started = host.Start(program.string(), folder.string(), {"--a b", "c"});
  while (!started->HasExited()) host.Pause();
  EXPECT_EQ(started->ExitCode(), 7);
  EXPECT_EQ(tests::ReadFile(program.string() + ".ran"), folder.string() + "\n--a b|c|");
}

TEST_F(MacSwapHostTest, AProgramThatCantStartThrows) {
  MacSwapHost host = Host("");
  // Unlike Verify, Start has no answer that could stand for a failure, so the caller gets an
  // exception.
  EXPECT_THROW(host.Start((home_.Root() / "missing").string(), home_.Root().string(), {}), base::IoError);
}

TEST_F(MacSwapHostTest, AnswersTheAccessCall) {
  MacSwapHost host = Host("");
  EXPECT_EQ(host.Access(home_.Root().string(), W_OK), 0);
  // A refusal comes back as -1, as from the system call, and not as an exception.
  EXPECT_EQ(host.Access((home_.Root() / "missing").string(), W_OK), -1);
  EXPECT_EQ(host.SettingsFolder(), settings_);
}

}  // namespace
}  // namespace velkorand::launcher::core::packaging
