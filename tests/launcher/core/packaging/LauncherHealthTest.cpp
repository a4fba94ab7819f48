#include "launcher/core/packaging/LauncherHealth.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/TempHome.h"

namespace velkorand::launcher::core::packaging {
namespace {

namespace fs = std::filesystem;

class LauncherHealthTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(folder_); }

  instance::InstanceClaim Locked() const {
    return instance::InstanceClaim{instance::InstanceLock::TryTake(folder_.string()).Lock, false, std::nullopt};
  }
  std::unique_ptr<LauncherHealth> Start(std::int32_t build) {
    return LauncherHealth::Start(Locked(), state_, build, log_);
  }
  std::string State() const { return tests::ReadFile(folder_ / "state.json"); }

  tests::TempHome home_;
  fs::path folder_ = home_.DataHome() / "velkorand" / "launcher";
  std::shared_ptr<const LauncherStateFile> state_ = std::make_shared<LauncherStateFile>(folder_.string());
  std::vector<std::string> lines_;
  LauncherStateFile::Log log_ = [this](const std::string& line) { lines_.push_back(line); };
};

TEST_F(LauncherHealthTest, StartsFailuresAndAHealthyRunGiveTheTrial) {
  const std::string trial = R"({"schema":1,"trial":{"build":40,"unhealthy_starts":)";
  auto first = Start(40);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(State(), trial + R"(1,"failures":0,"healthy":false}})");
  first.reset();  // this start ended before it was healthy
  auto second = Start(40);
  EXPECT_EQ(State(), trial + R"(2,"failures":0,"healthy":false}})");

  base::Signal<> opened;
  StartHealth::FollowWindow(opened, second.get());
  opened.Emit();
  EXPECT_EQ(State(), trial + R"(2,"failures":0,"healthy":false}})");  // the settings aren't loaded yet
  second->SettingsLoaded = true;
  second->RecordIfHealthy();
  EXPECT_EQ(State(), trial + R"(0,"failures":0,"healthy":true}})");
  EXPECT_EQ(opened.HandlerCount(), 0u);

  // Recorded once: a later start's count isn't wiped by the earlier health object.
  auto third = Start(40);
  second->RecordIfHealthy();
  EXPECT_EQ(State(), trial + R"(1,"failures":0,"healthy":true}})");
  EXPECT_TRUE(lines_.empty());
}

TEST_F(LauncherHealthTest, AnUnusableFileIsRepairedBeforeTheStartIsCounted) {
  std::ofstream(folder_ / "state.json") << R"({"schema":2})";
  auto health = Start(40);
  ASSERT_NE(health, nullptr);
  EXPECT_EQ(State(), R"({"schema":1,"trial":{"build":40,"unhealthy_starts":1,"failures":0,"healthy":false}})");
  ASSERT_EQ(lines_.size(), 1u);
  EXPECT_NE(lines_[0].find("schema 2; set aside as state.json.unusable-"), std::string::npos);
}

TEST_F(LauncherHealthTest, WithoutTheLockAStateFileOrABuildNothingIsFollowed) {
  EXPECT_EQ(LauncherHealth::Start(instance::InstanceClaim{}, state_, 40, log_), nullptr);
  EXPECT_EQ(LauncherHealth::Start(Locked(), nullptr, 40, log_), nullptr);
  EXPECT_EQ(LauncherHealth::Start(Locked(), state_, std::nullopt, log_), nullptr);
  EXPECT_FALSE(fs::exists(folder_ / "state.json"));
  base::Signal<> opened;
  StartHealth::FollowWindow(opened, nullptr);
  EXPECT_EQ(opened.HandlerCount(), 0u);
}

}  // namespace
}  // namespace velkorand::launcher::core::packaging
