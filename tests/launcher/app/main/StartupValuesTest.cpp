/*
 * Checks what a launcher process settles at start-up: the switches and server origins it reads
 * from variables, the sweep of leftover hand-off files, the lock on the settings folder, the macOS
 * offer of the previous bundle, and a process's age. The variable readers take a lookup function,
 * so their cases pass in maps and leave the real environment alone. The lock cases call TryTake on
 * the program's own folder, as a second launcher would, and so see from outside whether the lock
 * is held. Cases that touch files work in a temporary home.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "launcher/app/compose/DevSwitches.h"
#include "launcher/app/compose/Origins.h"
#include "launcher/app/compose/Program.h"
#include "launcher/core/instance/InstanceLock.h"
#include "launcher/core/packaging/AccessKeyLeftovers.h"
#include "launcher/core/base/ProcessStat.h"
#include "tests/launcher/core/packaging/MacBundleFixture.h"
#include "tests/support/TempHome.h"
#include "tests/support/TestChild.h"

namespace velkorand::launcher {
namespace {

using core::instance::InstanceLock;
using core::instance::LockOutcome;
using core::packaging::AccessKeyLeftovers;

// The map is moved into the returned function, which can therefore outlive this call. A name not
// in the map gives nullopt and a name mapped to "" gives an empty string, so a case can tell an
// unset variable from an empty one.
DevSwitches::Environment EnvOf(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
    const auto found = vars.find(std::string(name));
    if (found == vars.end()) return std::nullopt;
    return found->second;
  };
}

// A Value of nullopt leaves the variable unset; an Expected of nullopt means the text is refused
// as a whole, with no half of it kept.
struct SizeCase {
  std::optional<std::string> Value;
  std::optional<WindowSize> Expected;
};

TEST(DevSwitchesTest, SizeIsReadTheSameEverywhereAndNeverBelowTheWindowsMinimum) {
  // The minimum is inclusive and holds for each side: 360x640 passes, while 359x800 and 1200x639.9
  // fail. A comma counts only as a thousands separator in its proper place, so "1,200" is 1200 but
  // "1200,5" and "1,2,00" are refused. 1e400 is beyond a double's range and is refused like the
  // infinities.
  const std::vector<SizeCase> cases = {
      {"1200x800", WindowSize{1200, 800}},
      {" 1200 x 800 ", WindowSize{1200, 800}},
      {"1,200x800.5", WindowSize{1200, 800.5}},
      {"1e3x7e2", WindowSize{1000, 700}},
      {"+360x640", WindowSize{360, 640}},
      {"1200X800", std::nullopt},
      {"1200x800x2", std::nullopt},
      {"1200x", std::nullopt},
      {"x800", std::nullopt},
      {"1200,5x800", std::nullopt},  // a comma is never a decimal point
      {"1,2,00x800", std::nullopt},
      {",1200x800", std::nullopt},
      {"infx800", std::nullopt},
      {"1200xnan", std::nullopt},
      {"1e400x800", std::nullopt},
      {"359x800", std::nullopt},
      {"1200x639.9", std::nullopt},
      {"-1200x800", std::nullopt},
      {"", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.Value.value_or("(unset)"));
    std::map<std::string, std::string> vars;
    // The unset case must leave the map empty; storing "" would only repeat the empty-text case.
    if (c.Value) vars["VELKORAND_LAUNCHER_SIZE"] = *c.Value;
    EXPECT_EQ(DevSwitches::Size(EnvOf(vars)), c.Expected);
  }
}

TEST(DevSwitchesTest, StartPageTakesANameInAnyCaseOrANumberAsItIs) {
  // Names match in any case and with white space around them. A whole number is passed on even
  // where no name in the table stands for it (9, -1), while text that is neither, such as "2x", or
  // a number too big for 32 bits gives page 0.
  const std::vector<std::pair<std::optional<std::string>, std::int32_t>> cases = {
      {"setup", 4}, {" Devices\t", 2}, {"LOGS", 1}, {"legal", 3}, {"Play", 0}, {"2", 2}, {" 3 ", 3}, {"+1", 1},
      {"9", 9},     {"-1", -1},        {"nowhere", 0}, {"", 0},      {"2x", 0},    {"99999999999", 0}, {std::nullopt, 0},
  };
  for (const auto& [value, page] : cases) {
    SCOPED_TRACE(value.value_or("(unset)"));
    std::map<std::string, std::string> vars;
    if (value) vars["VELKORAND_LAUNCHER_PAGE"] = *value;
    // Compared as integers, since the table also expects numbers outside the named pages.
    EXPECT_EQ(static_cast<std::int32_t>(DevSwitches::StartPage(EnvOf(vars))), page);
  }
}

TEST(DevSwitchesTest, FakeStatusIsExactlyUpOrUnreachable) {
  // Unlike the start page, this switch is neither trimmed nor matched in any case: "Up" and " up"
  // both count as no fake status.
  const std::vector<std::pair<std::optional<std::string>, std::optional<FakeStatusKind>>> cases = {
      {"up", FakeStatusKind::Up},           {"unreachable", FakeStatusKind::Unreachable},
      {"Up", std::nullopt},                 {"UNREACHABLE", std::nullopt},
      {" up", std::nullopt},                {"", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& [value, kind] : cases) {
    SCOPED_TRACE(value.value_or("(unset)"));
    std::map<std::string, std::string> vars;
    if (value) vars["VELKORAND_LAUNCHER_FAKE_STATUS"] = *value;
    EXPECT_EQ(DevSwitches::FakeStatus(EnvOf(vars)), kind);
  }
}

TEST(OriginsTest, EachOriginComesFromItsVariableOrTheBuiltInOneWithTheReason) {
  // Each origin is followed by the text of its problem, so the four values read platform, its
  // problem, auth, its problem.
  const Origins unset = Origins::Read(EnvOf({}));
  EXPECT_EQ(unset, (Origins{"https://platform.velkorand.com:8443", "", "https://account.velkorand.com", ""}));
  // A variable set to an empty text counts as unset and is not reported as a problem.
  EXPECT_EQ(Origins::Read(EnvOf({{"VELKORAND_LAUNCHER_PLATFORM_URL", ""}, {"VELKORAND_LAUNCHER_AUTH_URL", ""}})), unset);

  const Origins used = Origins::Read(EnvOf({{"VELKORAND_LAUNCHER_PLATFORM_URL", "https://localhost:9443"},
                                            {"VELKORAND_LAUNCHER_AUTH_URL", "https://localhost:8443"}}));
  EXPECT_EQ(used, (Origins{"https://localhost:9443", "", "https://localhost:8443", ""}));

  // Plain http is refused even for localhost, and so is a loopback address written as a number,
  // even over https. Each refused value falls back to its own built-in origin.
  const Origins refused = Origins::Read(EnvOf({{"VELKORAND_LAUNCHER_PLATFORM_URL", "http://localhost:9443"},
                                               {"VELKORAND_LAUNCHER_AUTH_URL", "https://127.0.0.1"}}));
  EXPECT_EQ(refused.Platform, "https://platform.velkorand.com:8443");
  EXPECT_EQ(refused.Auth, "https://account.velkorand.com");
  // Only the two ends of the message are fixed here: the variable's name and the origin used
  // instead. The reason between them can be reworded without breaking the test.
  EXPECT_TRUE(refused.PlatformProblem.starts_with("VELKORAND_LAUNCHER_PLATFORM_URL isn't used: "))
      << refused.PlatformProblem;
  EXPECT_TRUE(refused.PlatformProblem.ends_with(". Using https://platform.velkorand.com:8443."))
      << refused.PlatformProblem;
  EXPECT_TRUE(refused.AuthProblem.starts_with("VELKORAND_LAUNCHER_AUTH_URL isn't used: ")) << refused.AuthProblem;
}

TEST(AccessKeyLeftoversTest, OnlyExactHandOffNamesAreDeleted) {
  tests::TempHome home;
  const std::filesystem::path folder = home.Path("settings/x").parent_path();
  const std::string hex(32, 'a');
  // Sixteen digits and sixteen more make the 32 lower-case hex digits a hand-off name needs.
  const std::string handoff = "access-key-0123456789abcdef" + std::string(16, 'f') + ".tmp";
  // Each of these misses the pattern in one way: upper-case digits, one digit too few or too many,
  // another extension, a letter that is no hex digit, or a wholly different name.
  const std::vector<std::string> kept = {
      "access-key-0123456789ABCDEF" + std::string(16, 'F') + ".tmp",  // upper-case digits
      "access-key-" + std::string(31, 'a') + ".tmp",
      "access-key-" + std::string(33, 'a') + ".tmp",
      "access-key-" + hex + ".txt",
      "access-key-" + std::string(31, 'a') + "g.tmp",
      "settings.json",
  };
  tests::WriteFile(folder / handoff, "k");
  for (const std::string& name : kept) tests::WriteFile(folder / name, "k");
  // A folder that carries the name is not a hand-off file.
  std::filesystem::create_directory(folder / ("access-key-" + hex + ".tmp"));

  // The count covers deleted files only, so the folder with a matching name adds nothing to it.
  EXPECT_EQ(AccessKeyLeftovers::SweepLeftovers(folder.string()), 1);
  EXPECT_FALSE(std::filesystem::exists(folder / handoff));
  for (const std::string& name : kept) EXPECT_TRUE(std::filesystem::exists(folder / name)) << name;
  EXPECT_TRUE(std::filesystem::is_directory(folder / ("access-key-" + hex + ".tmp")));

  // A second sweep finds nothing left, and a folder that doesn't exist gives 0 as well, not an
  // error.
  EXPECT_EQ(AccessKeyLeftovers::SweepLeftovers(folder.string()), 0);
  EXPECT_EQ(AccessKeyLeftovers::SweepLeftovers((folder / "missing").string()), 0);
  EXPECT_TRUE(AccessKeyLeftovers::IsHandoffName(handoff));
  EXPECT_FALSE(AccessKeyLeftovers::IsHandoffName(""));
}

TEST(ProgramLockTest, TwoThreadsReleasingTheLockCloseItOnce) {
  tests::TempHome home;
  const std::string folder = home.Path("settings/x").parent_path().string();
  Program program;
  program.SettingsDir = folder;
  // RetakeLock also serves as the first take: it needs SettingsDir, but no lock held before.
  ASSERT_EQ(program.RetakeLock().Outcome, LockOutcome::Taken);
  ASSERT_TRUE(program.HoldsLock());
  // The lock is refused even to a second attempt within the same process, which is what lets these
  // cases play two launchers in one binary.
  ASSERT_EQ(InstanceLock::TryTake(folder).Outcome, LockOutcome::HeldElsewhere);

  // Both threads may reach ReleaseLock in either order or at once. The thread uses the program by
  // reference, so it has to be joined before the program goes out of scope.
  std::thread uninstall([&] { program.ReleaseLock(); });
  program.ReleaseLock();
  uninstall.join();
  EXPECT_FALSE(program.HoldsLock());
  EXPECT_EQ(InstanceLock::TryTake(folder).Outcome, LockOutcome::Taken);
}

TEST(ProgramLockTest, ARetakeThatFailsLeavesTheLauncherWithoutTheLock) {
  tests::TempHome home;
  const std::string folder = home.Path("settings/x").parent_path().string();
  Program program;
  program.SettingsDir = folder;
  ASSERT_EQ(program.RetakeLock().Outcome, LockOutcome::Taken);
  program.ReleaseLock();

  // Another launcher took it meanwhile.
  const core::instance::LockAttempt other = InstanceLock::TryTake(folder);
  // The attempt is kept in a variable so that its lock stays held through the retake below.
  ASSERT_EQ(other.Outcome, LockOutcome::Taken);
  EXPECT_EQ(program.RetakeLock().Outcome, LockOutcome::HeldElsewhere);
  // A failed retake must not leave the program believing in the lock it released earlier.
  EXPECT_FALSE(program.HoldsLock());

  // Disposing frees the folder although the attempt itself is still in scope.
  other.Lock->Dispose();
  EXPECT_EQ(program.RetakeLock().Outcome, LockOutcome::Taken);
  EXPECT_TRUE(program.HoldsLock());
}

// The process entry runs the application while the program holds the lock; whatever else still
// holds the lock object (the claim it came from), the program's end closes it for the next start.
TEST(ProgramLockTest, TheProgramsEndClosesTheLockItHolds) {
  tests::TempHome home;
  const std::string folder = home.Path("settings/x").parent_path().string();
  // Declared outside the inner block so that its pointer to the lock outlives the program.
  core::instance::LockAttempt attempt;
  {
    Program program;
    program.SettingsDir = folder;
    attempt = program.RetakeLock();
    ASSERT_EQ(attempt.Outcome, LockOutcome::Taken);
    ASSERT_EQ(InstanceLock::TryTake(folder).Outcome, LockOutcome::HeldElsewhere);
  }
  // The lock object is still alive here, so the take below can succeed only because the program's
  // end closed it, not because its last owner went away.
  ASSERT_NE(attempt.Lock, nullptr);
  EXPECT_EQ(InstanceLock::TryTake(folder).Outcome, LockOutcome::Taken);
}

// The start-up's own factory of the macOS offer, over a macOS-style home and Applications folder:
// the offer checks the previous bundle's signature through the process's swap host, and its lock
// test follows the program's lock as it is released.
TEST(ProgramMacPreviousTest, TheOfferChecksThePreviousBundleThroughTheRealSwapHost) {
  namespace fs = std::filesystem;
  using core::packaging::HandBack;
  using core::packaging::HandBackStatus;
  // The shell line stands for codesign's verdict on the previous bundle: exit 0 leads to an offer
  // of build 41, exit 1 to no usable bundle.
  const struct {
    const char* Codesign;
    HandBackStatus Expected;
  } cases[] = {
      {"exit 0", {HandBack::Offered, 41, 41, std::nullopt}},
      {"echo refused >&2; exit 1", {HandBack::Missing, 41, std::nullopt, std::nullopt}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Codesign);
    tests::TempHome home;
    const fs::path apps = home.Root() / "Applications";
    const fs::path state = home.Home() / "Library/Application Support/Velkorand/launcher";
    const fs::path settings = home.Home() / "Library/Application Support/Velkorand/settings";
    const fs::path codesign = home.Root() / "codesign";
    fs::create_directories(settings);
    tests::MakeBundle(apps / "Velkorand Launcher.app", 42);
    tests::MakeBundle(state / "previous/Velkorand Launcher.app", 41);
    tests::WriteFile(state / "state.json", R"({"schema":1})");
    // The stream is a temporary, closed at the end of this statement, so the script is complete
    // before anything runs it.
    std::ofstream(codesign) << "#!/bin/sh\n" << c.Codesign << "\n";
    fs::permissions(codesign, fs::perms::owner_all);

    Program program;
    program.SetLock(InstanceLock::TryTake(settings.string()).Lock);
    ASSERT_TRUE(program.HoldsLock());
    const Program::MacPlaces places{1, home.Home().string(), apps.string(), codesign.string()};
    const std::unique_ptr<core::packaging::PreviousLauncher> offer =
        program.MacPreviousFor(42, settings.string(), places);
    ASSERT_NE(offer, nullptr);
    EXPECT_EQ(offer->Status(), c.Expected);
    // Using the offer records 42, the build being left, as bad. The refused case has nothing to
    // use.
    if (c.Expected.State == HandBack::Offered) {
      EXPECT_EQ(offer->Use(), std::nullopt);
      EXPECT_NE(tests::ReadFile(state / "state.json").find("\"bad_builds\":[42]"), std::string::npos);
    }
    program.ReleaseLock();
    // The same offer object is asked again: it follows the program's lock live, and after a use it
    // is the undo that lacks the lock.
    EXPECT_EQ(offer->Status().State,
              c.Expected.State == HandBack::Offered ? HandBack::UndoNoLock : HandBack::NoLock);

    // Neither a first place value of 2 nor a missing build number yields an offer.
    EXPECT_EQ(program.MacPreviousFor(42, settings.string(), {2, home.Home().string(), apps.string()}), nullptr);
    EXPECT_EQ(program.MacPreviousFor(std::nullopt, settings.string(), places), nullptr);
  }
}

TEST(ProcessAgeTest, TheTimeSinceAStartIsMeasuredFromThatProcesssOwnStart) {
  using Millis = std::chrono::duration<double, std::milli>;
  // Taken before the child is spawned, so the time since then is an upper bound for the child's
  // age.
  const auto before = std::chrono::steady_clock::now();
  tests::TestChild child("/bin/sleep", {"30"});
  const std::optional<core::base::ProcessStat> stat = core::base::ProcessStat::Of(child.Pid());
  ASSERT_TRUE(stat.has_value());
  const Millis sinceSpawn = std::chrono::steady_clock::now() - before;
  // One clock tick either way: the kernel counts starts in ticks.
  const double tick = 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
  const double age = stat->SinceStart().count();
  EXPECT_GE(age, 0.0);
  EXPECT_LE(age, sinceSpawn.count() + tick);
  const std::optional<core::base::ProcessStat> self = core::base::ProcessStat::Of(::getpid());
  ASSERT_TRUE(self.has_value());
  // This process started before its child, so it can't be younger by more than the one tick of
  // rounding.
  EXPECT_GE(self->SinceStart().count() + tick, age);
  // The child would sleep for 30 seconds; it is killed, then waited for so that no dead process
  // entry remains.
  child.Kill();
  child.Wait();
}

}  // namespace
}  // namespace velkorand::launcher
