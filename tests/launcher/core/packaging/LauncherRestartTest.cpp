#include "launcher/core/packaging/LauncherRestart.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/TempHome.h"

namespace velkorand::launcher::core::packaging {
namespace {

namespace fs = std::filesystem;

class LauncherRestartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(launcher_);
    fs::create_directories(settings_);
    held_ = Take();
    ASSERT_TRUE(held_);
  }

  std::shared_ptr<instance::InstanceLock> Take() const {
    return instance::InstanceLock::TryTake(settings_.string()).Lock;
  }

  // A stand-in for the entry program: it writes where it ran and with what, then exits.
  void WriteStub() const {
    const fs::path stub = launcher_ / "velkorand-launcher";
    std::ofstream(stub) << "#!/bin/sh\npwd > \"$0.ran\"\necho \"$#\" >> \"$0.ran\"\n";
    fs::permissions(stub, fs::perms::owner_all);
  }

  RestartResult Run(const std::function<void(const std::string&)>& start) {
    return LauncherRestart::Run(
        launcher_.string(), 2, [this] { held_.reset(); },
        [this] {
          instance::LockAttempt attempt = instance::InstanceLock::TryTake(settings_.string());
          retaken_ = attempt.Lock;
          return attempt;
        },
        start, [this] { ++shutDowns_; }, [this](const std::string& line) { lines_.push_back(line); });
  }

  tests::TempHome home_;
  fs::path launcher_ = home_.DataHome() / "velkorand" / "launcher";
  fs::path settings_ = home_.ConfigHome() / "velkorand-launcher";
  std::shared_ptr<instance::InstanceLock> held_;
  std::shared_ptr<instance::InstanceLock> retaken_;
  int shutDowns_ = 0;
  std::vector<std::string> lines_;
};

TEST_F(LauncherRestartTest, StartsTheEntryProgramInTheLauncherFolderAndShutsDown) {
  WriteStub();
  const RestartResult result = Run(&LauncherRestart::StartDetached);
  EXPECT_EQ(result, (RestartResult{RestartOutcome::Started, ""}));
  EXPECT_EQ(shutDowns_, 1);
  EXPECT_EQ(retaken_, nullptr);
  const std::string program = (launcher_ / "velkorand-launcher").string();
  EXPECT_EQ(lines_, std::vector<std::string>{"[LAUNCHER] restarting to update: " + program + " is started"});
  const fs::path ran = launcher_ / "velkorand-launcher.ran";
  for (int i = 0; i < 500 && !(fs::exists(ran) && fs::file_size(ran) > 0); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::ifstream in(ran);
  std::string folder, count;
  std::getline(in, folder);
  std::getline(in, count);
  EXPECT_EQ(fs::canonical(folder), fs::canonical(launcher_));
  EXPECT_EQ(count, "0");
  // The lock was released for the new launcher to claim.
  EXPECT_NE(Take(), nullptr);
}

TEST_F(LauncherRestartTest, AMissingProgramTakesTheLockBackAndStaysOpen) {
  const RestartResult result = Run(&LauncherRestart::StartDetached);
  EXPECT_EQ(result.Outcome, RestartOutcome::StayedOpen);
  EXPECT_FALSE(result.Reason.empty());
  EXPECT_FALSE(result.Reason.ends_with("."));
  EXPECT_NE(retaken_, nullptr);
  EXPECT_EQ(shutDowns_, 0);
  ASSERT_EQ(lines_.size(), 1u);
  EXPECT_EQ(lines_[0], "[LAUNCHER] couldn't start " + (launcher_ / "velkorand-launcher").string() +
                           " to restart to update (" + result.Reason + "); the staged build is used from the next start");
}

TEST_F(LauncherRestartTest, AnyFailureAfterTheReleaseTakesTheLockBack) {
  const RestartResult result = Run([](const std::string&) { throw std::bad_alloc(); });
  EXPECT_EQ(result, (RestartResult{RestartOutcome::StayedOpen, "bad_alloc"}));
  EXPECT_NE(retaken_, nullptr);
  EXPECT_EQ(shutDowns_, 0);
}

TEST_F(LauncherRestartTest, ReasonsLoseTheirTrailingPeriods) {
  const RestartResult result = Run([](const std::string&) { throw base::IoError("no such program..."); });
  EXPECT_EQ(result.Reason, "no such program");
}

TEST_F(LauncherRestartTest, AnotherLauncherTakingTheLockMeanwhileMakesThisOneExit) {
  std::shared_ptr<instance::InstanceLock> other;
  const RestartResult result = Run([&](const std::string&) {
    other = Take();
    throw base::IoError("can't start it");
  });
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(result, (RestartResult{RestartOutcome::Exited, "can't start it"}));
  EXPECT_EQ(shutDowns_, 1);
  ASSERT_EQ(lines_.size(), 1u);
  EXPECT_TRUE(lines_[0].ends_with(", and another launcher holds the lock now, so this one exits")) << lines_[0];
}

TEST_F(LauncherRestartTest, ALockThatCantBeRetakenLeavesTheLauncherOpenWithoutIt) {
  const RestartResult result = LauncherRestart::Run(
      launcher_.string(), 2, [this] { held_.reset(); },
      [] { return instance::LockAttempt{instance::LockOutcome::Failed, nullptr, "disk gone"}; },
      [](const std::string&) { throw base::IoError("can't start it"); }, [this] { ++shutDowns_; },
      [this](const std::string& line) { lines_.push_back(line); });
  EXPECT_EQ(result, (RestartResult{RestartOutcome::StayedOpenUnlocked, "can't start it"}));
  EXPECT_EQ(shutDowns_, 0);
  ASSERT_EQ(lines_.size(), 1u);
  EXPECT_TRUE(lines_[0].ends_with("and couldn't take the single-instance lock again (disk gone), so this one stays "
                                  "open without it; the staged build is used from the next start"))
      << lines_[0];
}

TEST(LauncherRestartProgram, ByOperatingSystem) {
  EXPECT_EQ(LauncherRestart::ProgramFor(2, "/l"), "/l/velkorand-launcher");
  EXPECT_EQ(LauncherRestart::ProgramFor(0, "C:\\L"), "C:\\L\\Velkorand Launcher.exe");
  EXPECT_EQ(LauncherRestart::ProgramFor(1, "/whatever"),
            "/Applications/Velkorand Launcher.app/Contents/MacOS/velkorand-launcher");
}

}  // namespace
}  // namespace velkorand::launcher::core::packaging
