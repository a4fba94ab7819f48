// The scripted engine of the panel's demo situations and the checkout engine, as the install flow
// shows them.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "launcher/core/base/Cancelled.h"
#include "launcher/core/install/CheckoutEngine.h"
#include "launcher/core/install/FakeInstall.h"
#include "tests/launcher/core/install/FlowFixture.h"

namespace velkorand::launcher::core::install::testing {
namespace {

using namespace std::chrono_literals;

// Starts with a space because the tests append it straight to a finished sentence.
constexpr const char* kInstalledWords = " Version 0.42.1 is installed and can still be started.";

// The scripted engine's waits, let go by the test: a finite wait ends when the test releases it,
// a wait without end only by the stop.
class WaitGate {
 public:
  // The returned function keeps a pointer to this gate, so the gate has to outlive the waits made
  // through it. The engine calls it on its own thread while the test watches Waits() and calls
  // Release().
  FakeInstall::Wait Function() {
    return [this](std::optional<std::chrono::milliseconds> span, std::stop_token stop) {
      std::unique_lock lock(mutex_);
      // Noted before the wait begins, under the lock that the wait then gives up. A test that sees
      // the new count therefore knows the engine is already parked.
      spans_.push_back(span);
      wake_.notify_all();
      if (span) {
        wake_.wait(lock, stop, [&] { return released_; });
        // Uses the release up, so one Release() lets one finite wait through. A release that comes
        // early stays set until the next finite wait takes it.
        released_ = false;
      } else {
        // The condition never holds, so a Release() wakes this wait only to sleep again, and just
        // the stop ends it.
        wake_.wait(lock, stop, [] { return false; });
      }
      // The waits above simply return when stopped; this turns the stop into an exception. It
      // comes after both branches, so a stop wins even over a release that arrived with it.
      base::ThrowIfStopped(stop);
    };
  }
  void Release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    wake_.notify_all();
  }
  std::size_t Waits() const {
    std::lock_guard lock(mutex_);
    return spans_.size();
  }
  // Hands out a copy, so the caller can compare it without holding the lock.
  std::vector<std::optional<std::chrono::milliseconds>> Spans() const {
    std::lock_guard lock(mutex_);
    return spans_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable_any wake_;
  std::vector<std::optional<std::chrono::milliseconds>> spans_;
  bool released_ = false;
};

class StandInEnginesTest : public FlowFixture {
 protected:
  // Engine and installed version come from the same scenario name, so the flow starts with the
  // version the script assumes, or with none for "notinstalled" and "downloading".
  std::shared_ptr<InstallFlow> Scripted(const std::string& scenario) {
    return Flow(std::make_shared<FakeInstall>(scenario, gate_.Function()), FakeInstall::CurrentFor(scenario));
  }
  WaitGate gate_;
};

// No case releases the gate, so these checks must reach their panel without a finite wait.
// Scenario names are matched by case: "Update" is as unknown as "anything" and ends up to date,
// while "update" starts a download in the next test.
TEST_F(StandInEnginesTest, EachSituationShowsItsPanelAfterTheCheck) {
  const std::string words = kInstalledWords;
  const struct {
    std::string scenario;
    InstallState state;
    std::string title;
    std::string message;
  } cases[] = {
      {"notinstalled", InstallState::NotInstalled, "INSTALL VELKORAND 0.43.0", "Velkorand isn't installed yet."},
      {"downloading", InstallState::NotInstalled, "INSTALL VELKORAND 0.43.0", "Velkorand isn't installed yet."},
      {"tampering", InstallState::Tampering, "POSSIBLE TAMPERING",
       "The update was refused (no signature by a trusted key), which can mean someone tampered with it. Nothing was "
       "installed." + words},
      {"offline", InstallState::Offline, "OFFLINE",
       "Couldn't reach the downloads server (the connection was refused)." + words},
      {"damaged", InstallState::Damaged, "DAMAGED",
       "2 files of version 0.42.1 are damaged and can't be downloaded again while the downloads server can't be "
       "reached (the connection was refused)."},
      {"failed", InstallState::Failed, "UPDATE FAILED",
       "The update to 0.43.0 failed (a chunk didn't match its signed hash). Nothing was switched." + words},
      {"Update", InstallState::UpToDate, "VELKORAND 0.42.1", "Up to date."},
      {"anything", InstallState::UpToDate, "VELKORAND 0.42.1", "Up to date."},
  };
  for (const auto& c : cases) {
    auto flow = Scripted(c.scenario);
    Drain(flow->CheckAsync());
    EXPECT_EQ(flow->State(), c.state) << c.scenario;
    EXPECT_EQ(flow->Title(), c.title) << c.scenario;
    EXPECT_EQ(flow->Message(), c.message) << c.scenario;
  }
  EXPECT_EQ(FakeInstall::CurrentFor("notinstalled"), std::nullopt);
  EXPECT_EQ(FakeInstall::CurrentFor("downloading"), std::nullopt);
  EXPECT_EQ(FakeInstall::CurrentFor("checking"), "0.42.1");
}

// The check goes straight on into the update. The script then makes one report, waits a second,
// makes another and holds without end, so the test can look at the panel at each stop.
TEST_F(StandInEnginesTest, TheUpdateSituationDownloadsAtEighteenMegabytesASecondUntilStopped) {
  auto flow = Scripted("update");
  base::Job run = flow->CheckAsync();
  DrainUntil([&] { return flow->BytesText() == "202 MB of 349 MB"; });
  EXPECT_EQ(flow->Title(), "UPDATING TO 0.43.0");
  // The first report has nothing before it to measure against, so there is no speed yet.
  EXPECT_EQ(flow->SpeedText(), "");
  ASSERT_TRUE(ui_->RunUntil([&] { return gate_.Waits() == 1; }));

  // The clock moves before the release, so the second report is stamped a second after the first.
  // The other way round, it could arrive with no time passed.
  steady_.Advance(1s);
  gate_.Release();
  DrainUntil([&] { return flow->BytesText() == "213 MB of 349 MB"; });
  // The speed is not the difference of the two byte texts, which grow by only about 11 MB in that
  // second.
  EXPECT_EQ(flow->SpeedText(), "18.4 MB/s");
  EXPECT_EQ(flow->Title(), "UPDATING TO 0.43.0");
  ASSERT_TRUE(ui_->RunUntil([&] { return gate_.Waits() == 2; }));
  EXPECT_EQ(gate_.Spans(), (std::vector<std::optional<std::chrono::milliseconds>>{1000ms, std::nullopt}));
  EXPECT_EQ(flow->State(), InstallState::Working) << "it holds there";

  // The engine now sits in the wait without end, so the run could not be drained without this.
  flow->Cancel();
  Drain(run);
  EXPECT_EQ(flow->State(), InstallState::Cancelled);
  EXPECT_EQ(flow->Title(), "STOPPED");
  EXPECT_EQ(flow->Message(), std::string("Stopped. What was downloaded is kept for the next try.") + kInstalledWords);

  // After the game, the check finds the update again and leaves it to the button.
  Drain(flow->CheckAfterGameAsync());
  EXPECT_EQ(flow->State(), InstallState::UpdateAvailable);
  EXPECT_EQ(flow->UpdateLabel(), "Update");
  // Another update would have passed through the gate and raised the count to 3.
  EXPECT_EQ(gate_.Waits(), 2u) << "no second update started";
}

TEST_F(StandInEnginesTest, TheVerifyingSituationHoldsInTheVerifyPhase) {
  auto flow = Scripted("verifying");
  base::Job run = flow->CheckAsync();
  DrainUntil([&] { return flow->Verifying(); });
  EXPECT_EQ(flow->Title(), "CHECKING FILES");
  EXPECT_EQ(flow->BytesText(), "202 MB of 349 MB checked");
  EXPECT_EQ(flow->Mark(), 2);
  const std::shared_future<bool> stopped = flow->StopAllAsync();
  // The future is polled while the UI queue runs. Blocking on it here would hang, as the run's
  // last step has to come through this same thread.
  DrainUntil([&] { return stopped.wait_for(0s) == std::future_status::ready; });
  EXPECT_FALSE(stopped.get());
  // The stop answers once the run's last step is on the UI thread; its worker ends just after.
  DrainUntil([&] { return run.Done(); });
  EXPECT_EQ(flow->State(), InstallState::Cancelled);
}

TEST_F(StandInEnginesTest, TheCheckingSituationNeverAnswersAndCancelChangesNothing) {
  auto flow = Scripted("checking");
  base::Job run = flow->CheckAsync();
  // That nothing happens can't be waited for, so the UI runs for a fixed 100 ms under a condition
  // that never holds, once before and once after the cancel.
  ui_->RunUntil([] { return false; }, 100ms);
  flow->Cancel();
  ui_->RunUntil([] { return false; }, 100ms);
  EXPECT_EQ(flow->State(), InstallState::Checking);
  EXPECT_TRUE(flow->Busy());
  EXPECT_FALSE(run.Done());
  // A check asked for during a run starts nothing and hands back a job that is already done.
  EXPECT_TRUE(flow->CheckAsync().Done()) << "the run is still under way";
  EXPECT_EQ(ui_->PendingCount(), 0u);
}

TEST_F(StandInEnginesTest, CheckoutModeIsAlwaysUpToDateAtOnce) {
  for (const RunRequest kind : {RunRequest::Check, RunRequest::Update, RunRequest::Repair}) {
    // Each kind gets a flow of its own, so an up-to-date state left by the previous kind can't
    // pass for this one's.
    auto flow = Flow(std::make_shared<CheckoutEngine>(), std::nullopt);
    Drain(flow->RunAsync(kind));
    EXPECT_EQ(flow->State(), InstallState::UpToDate) << static_cast<int>(kind);
    EXPECT_EQ(flow->Message(), "Up to date.");
    EXPECT_FALSE(flow->Busy());
    EXPECT_EQ(flow->Current(), std::nullopt);
  }
  CheckoutEngine engine;
  // Called without the flow, with an empty receiver and a token that can't be stopped: the
  // engine's answers are plain default values.
  EXPECT_EQ(engine.CheckAsync({}, {}), updates::InstallOutcome{});
  EXPECT_EQ(engine.StageLauncherAsync({}), updates::LauncherOutcome{});
  EXPECT_EQ(engine.TakeLauncherUnstagedAbove(), (std::pair<bool, std::int64_t>{false, 0}));
}

TEST(FakeInstallTest, TheRealWaitEndsByTheStopAndTheHeldRunEndsStopped) {
  std::stop_source stop;
  stop.request_stop();
  // This wait has no end of its own; it returns because the stop was requested beforehand.
  EXPECT_THROW(FakeInstall::RealWait(std::nullopt, stop.get_token()), base::Cancelled);
  FakeInstall engine("update");
  int reports = 0;
  EXPECT_THROW(engine.RepairAsync([&](const updates::InstallProgress&) { ++reports; }, stop.get_token()),
               base::Cancelled);
  // The stop was already requested when the run began, yet one report still arrives: the engine
  // reports first and notices the stop only when it waits.
  EXPECT_EQ(reports, 1) << "the stop comes during the first wait";
}

}  // namespace
}  // namespace velkorand::launcher::core::install::testing
