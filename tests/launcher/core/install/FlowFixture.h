#pragma once
// An install flow on the test's thread (the UI thread of a ManualInvoker) over an engine the test
// chooses, with hand-moved monotonic and wall clocks and UTC as the local time zone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "launcher/core/install/InstallFlow.h"
#include "tests/launcher/core/install/ScriptedEngine.h"
#include "tests/support/FakeClock.h"
#include "tests/support/ManualInvoker.h"

namespace velkorand::launcher::core::install::testing {

class FlowFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
  }

  std::shared_ptr<InstallFlow> Flow(std::shared_ptr<updates::IGameInstall> engine,
                                    std::optional<std::string> current = "0.42.1") {
    auto flow = InstallFlow::Create(
        std::move(engine), std::move(current), steady_.Function(), ui_, [this] { return problem_; },
        [this] { return base::OffsetDateTime{wall_.Now(), std::chrono::seconds(0)}; });
    flow->Changed().Connect([this] { ++changes_; });
    flow->SetHandoff([this](const updates::RunEnd& end) { ends_.push_back(end); });
    return flow;
  }
  std::shared_ptr<InstallFlow> Flow(std::optional<std::string> current = "0.42.1") { return Flow(engine_, current); }

  // Plays the UI thread until the job has ended.
  void Drain(const base::Job& job) { ASSERT_TRUE(ui_->RunUntil([&] { return job.Done(); })); }
  void DrainUntil(const std::function<bool()>& done) { ASSERT_TRUE(ui_->RunUntil(done)); }

  std::shared_ptr<tests::ManualInvoker> ui_ = std::make_shared<tests::ManualInvoker>();
  tests::FakeSteadyClock steady_;
  // 2027-01-15 08:30:45 UTC.
  tests::FakeWallClock wall_{std::chrono::system_clock::time_point(std::chrono::seconds(1'800'001'845))};
  std::optional<updates::DownloadTokenProblem> problem_;
  std::shared_ptr<ScriptedEngine> engine_ = std::make_shared<ScriptedEngine>();
  std::vector<updates::RunEnd> ends_;
  int changes_ = 0;
};

}  // namespace velkorand::launcher::core::install::testing
