// The install panel's view model over a real install flow (driven by a scripted engine on the
// manual UI invoker) and a real play flow over the game runner.
#include "launcher/app/main/InstallViewModel.h"

#include <gtest/gtest.h>

#include <QString>
#include <QTest>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "launcher/core/install/InstallFlow.h"
#include "launcher/core/launch/GameRunner.h"
#include "launcher/core/launch/PlayFlow.h"
#include "tests/launcher/app/main/play/PlaySteps.h"
#include "tests/launcher/core/install/ScriptedEngine.h"
#include "tests/support/ManualInvoker.h"
#include "tests/support/TempHome.h"
#include "tests/support/qt/GuiTestApp.h"
#include "tests/support/qt/PropertyRecorder.h"

namespace velkorand::launcher {
namespace {

using namespace std::chrono_literals;
using core::install::InstallFlow;
using core::install::InstallState;
using core::install::testing::Kind;
using core::install::testing::Outcome;
using core::install::testing::ScriptedEngine;
using core::install::testing::Step;
using core::updates::InstallPhase;
using core::updates::InstallProgress;
using core::updates::InstallResult;

// The installed version most tests here start from. The play caption check expects it without the
// part from the tilde on: "0.42.1~a1b2" shows as "version 0.42.1".
constexpr const char* kInstalled = "0.42.1~a1b2";

using playsteps::Answer;
using playsteps::Reporting;

// Holds a real flow between two things the test controls. Steps queued on engine_ decide what a
// run finds, and what the flow posts reaches the view model only while the test pumps ui_. A test
// therefore queues its steps before it starts a run, then pumps until the state it wants appears.
// Time is scripted as well: the model's clock reads elapsed_, and timers it asks for land in
// looks_ instead of running.
class InstallViewModelTest : public ::testing::Test {
 protected:
  // A view model over the flow, its clock and its one-shot timer in the test's hands.
  std::unique_ptr<InstallViewModel> Make(std::optional<std::string> current = kInstalled,
                                         std::optional<core::launch::CheckoutMode> checkout = std::nullopt,
                                         InstallViewModel::RestartFunction restart = {}) {
    // The clocks are lambdas that read the fields on every call, so a test moves time by assigning
    // elapsed_ after the model exists. They capture the fixture, so a model must not outlive it;
    // tests keep it as a local, which is gone before TearDown stops the flow.
    flow_ = InstallFlow::Create(engine_, std::move(current), [this] { return flowNow_; }, ui_);
    auto runner = std::make_shared<core::launch::GameRunner>(
        core::updates::GameRoot(home_.Path("game").string()),
        core::launch::LaunchSettings{"linux-x64", {}, {}}, [](std::string_view) {},
        home_.Path("settings/running-games").string());
    play_ = core::launch::PlayFlow::Create(runner, flow_, ui_, std::nullopt);
    return std::make_unique<InstallViewModel>(
        flow_, play_, std::move(restart), [this] { return elapsed_; },
        [this](std::chrono::steady_clock::duration delay, std::function<void()> action) {
          // Nothing is started here: the test reads the delay it was asked for and calls the
          // action itself, so a wait of 4 s costs no real time.
          looks_.push_back({delay, std::move(action)});
        },
        std::move(checkout));
  }

  // Runs one run to its end on the manual UI thread.
  void Finish(const core::base::Job& job) {
    // A failed ASSERT leaves only this helper, not the test that called it, which is why callers
    // go on to assert the flow's state themselves.
    ASSERT_TRUE(ui_->RunUntil([&] { return job.Done(); }));
    // The job can be done while posts to the UI thread are still queued; without this drain the
    // model could be read before it heard of the last change.
    ui_->RunPending();
  }

  static QStringList Expected() {
    QStringList names;
    // The size is passed along because a string_view need not end in a null character.
    for (const std::string_view name : InstallViewModel::RaisedNames()) names << QString::fromUtf8(name.data(), name.size());
    return names;
  }

  // One timer request the view model made: how long it wanted to wait and what it wanted to run
  // then.
  struct Look {
    std::chrono::steady_clock::duration Delay;
    std::function<void()> Action;
  };

  void SetUp() override { tests::GuiTestApp(); }
  // The flow's work posts to the test's UI thread: it ends before the thread does.
  void TearDown() override {
    // Null when a test ended before it made a flow.
    if (!flow_) return;
    std::shared_future<bool> stopped = flow_->StopAllAsync();
    // Polls with a zero wait while pumping ui_. A plain blocking wait would stop the very thread
    // that has to run the flow's posts.
    ui_->RunUntil([&] { return stopped.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
  }

  // Members are destroyed in reverse order, so the flows let go of the engine and the invoker
  // first and the temporary folder goes last.
  tests::TempHome home_;
  std::shared_ptr<tests::ManualInvoker> ui_ = std::make_shared<tests::ManualInvoker>();
  std::shared_ptr<ScriptedEngine> engine_ = std::make_shared<ScriptedEngine>();
  // No test here moves the flow's own clock, so the flow sees no time pass; only the view model's
  // clock, elapsed_, advances.
  std::chrono::steady_clock::time_point flowNow_{1h};
  std::chrono::steady_clock::duration elapsed_{0};
  std::vector<Look> looks_;
  std::shared_ptr<InstallFlow> flow_;
  std::shared_ptr<core::launch::PlayFlow> play_;
};

TEST_F(InstallViewModelTest, EveryFlowChangeRaisesTheFixedListOfNamesInOrder) {
  auto model = Make();
  // Pins the count, so that adding or dropping a name has to be a deliberate change here too.
  ASSERT_EQ(InstallViewModel::RaisedNames().size(), 51u);
  tests::PropertyRecorder recorder(model.get());
  std::vector<std::string> mirrored;
  model->PropertyChanged.Connect([&](const std::string& name) { mirrored.push_back(name); });

  // Nothing in the flow has changed, yet the whole list is raised: the model doesn't compare old
  // and new values first.
  flow_->Changed().Emit();
  EXPECT_EQ(recorder.Names(), Expected());
  ASSERT_EQ(mirrored.size(), 51u);
  EXPECT_EQ(mirrored.front(), "Title");
  EXPECT_EQ(mirrored.back(), "HasFootLine");
  // Mark() can be read but isn't announced under its own name.
  EXPECT_FALSE(recorder.Names().contains("Mark"));
}

TEST_F(InstallViewModelTest, ShowsTheFlowsStateAndItsCommandsRunTheFlow) {
  // The check finds an update, which the flow then downloads; it holds until stopped.
  const InstallProgress report{InstallPhase::Downloading, 10, 100, 1000, std::nullopt, 5000};
  engine_->Queue(Kind::Check, Answer(Outcome(InstallResult::UpdateAvailable, kInstalled, "0.43.0")));
  engine_->Queue(Kind::Update, Reporting({report}, std::nullopt));
  auto model = Make();
  flow_->CheckAsync();
  // Both conditions are needed: the engine may already be holding on its thread while the report
  // that brings the pips still waits in the UI queue.
  ASSERT_TRUE(ui_->RunUntil([&] { return engine_->Holding() == 1 && model->ShowsPips(); }));
  EXPECT_EQ(model->Title().toStdString(), flow_->Title());
  EXPECT_EQ(model->Title(), "UPDATING TO 0.43.0");
  EXPECT_TRUE(model->MarkDownload());
  EXPECT_TRUE(model->StripDownload());
  EXPECT_FALSE(model->StripVerify());
  EXPECT_TRUE(model->CanCancel());
  EXPECT_TRUE(model->ShowsBarBytes());
  EXPECT_EQ(model->DownloadPips().size(), 48);
  EXPECT_EQ(model->DownloadBytesText().toStdString(), flow_->DownloadBytesText());
  EXPECT_TRUE(model->ShowsState());

  // Stop stops it; the primary button then offers the update again and starts it.
  model->Cancel()->Execute();
  ASSERT_TRUE(ui_->RunUntil([&] { return !flow_->IsRunning(); }));
  ui_->RunPending();
  EXPECT_EQ(flow_->State(), InstallState::Cancelled) << flow_->Message();
  EXPECT_EQ(model->Title(), "STOPPED");
  EXPECT_TRUE(model->MarkWarn());
  EXPECT_FALSE(model->CanCancel());
  EXPECT_TRUE(model->ShowsPrimary());
  EXPECT_TRUE(model->PrimaryIsUpdate());
  EXPECT_FALSE(model->PrimaryIsCheck());
  EXPECT_EQ(model->UpdateLabel(), "Update");

  // The first update step was used up by the stopped run, so the second run needs one of its own.
  engine_->Queue(Kind::Update, Reporting({report}, std::nullopt));
  model->Primary()->Execute();
  ASSERT_TRUE(ui_->RunUntil([&] { return engine_->Holding() == 1; }));
  // The count covers the whole test: one update the check started by itself, one from the button.
  EXPECT_EQ(engine_->Runs(Kind::Update), 2);
  model->Cancel()->Execute();
  ASSERT_TRUE(ui_->RunUntil([&] { return !flow_->IsRunning(); }));
  ui_->RunPending();
}

TEST_F(InstallViewModelTest, APlayThatFailsShowsItsMessageInsteadOfTheNews) {
  engine_->Queue(Kind::Check, Answer(Outcome(InstallResult::UpToDate, kInstalled, "0.42.1")));
  auto model = Make();
  Finish(flow_->CheckAsync());
  ASSERT_EQ(flow_->State(), InstallState::UpToDate);
  EXPECT_TRUE(model->ShowsNews());  // nothing to say: the news at once
  EXPECT_TRUE(model->CanPlay());
  EXPECT_EQ(model->PlayCaption(), "version 0.42.1");

  // The game folder holds nothing, so the runner refuses; the message takes the news' place.
  tests::PropertyRecorder recorder(model.get());
  // No pumping follows: the refusal has to be visible as soon as Execute returns.
  model->Play()->Execute();
  EXPECT_TRUE(model->HasPlayMessage());
  EXPECT_FALSE(model->PlayMessage().isEmpty());
  EXPECT_FALSE(model->ShowsNews());
  EXPECT_TRUE(model->ShowsState());
  // Equality, not containment: a refused Play raises the full list exactly once.
  EXPECT_EQ(recorder.Names(), Expected());
}

TEST_F(InstallViewModelTest, AfterACompletedUpdateTheNewsWaitsFourSecondsOnce) {
  engine_->Queue(Kind::Check, Answer(Outcome(InstallResult::UpdateAvailable, kInstalled, "0.43.0")));
  auto model = Make();
  Finish(flow_->CheckAsync());
  core::updates::InstallOutcome done = Outcome(InstallResult::Installed, "0.43.0~c3d4", "0.43.0");
  done.Stats = core::updates::InstallStats{};
  engine_->Queue(Kind::Update, Reporting({InstallProgress{InstallPhase::Downloading, 100, 100, 1000, std::nullopt, -1}}, done));
  engine_->Queue(Kind::Check, Answer(Outcome(InstallResult::UpToDate, "0.43.0~c3d4", "0.43.0")));
  // Set before the run, so the news becomes allowed at 10 s and is due at 14 s. At 12 s, 2 s are
  // still missing and the look already asked for must serve.
  elapsed_ = 10s;
  Finish(flow_->RunAsync(core::install::RunRequest::Update));
  ASSERT_EQ(flow_->State(), InstallState::UpToDate);
  ASSERT_TRUE(flow_->Completed());

  // The full pips show; the news waits 4 s from the moment it became allowed.
  EXPECT_TRUE(model->ShowsPips());
  EXPECT_FALSE(model->ShowsNews());
  EXPECT_EQ(model->FootTip().toStdString(), flow_->CompletedLine());
  ASSERT_EQ(looks_.size(), 1u);
  EXPECT_EQ(looks_[0].Delay, 4s);

  // More changes within the same wait re-raise everything but schedule no second look.
  elapsed_ = 12s;
  flow_->Changed().Emit();
  EXPECT_FALSE(model->ShowsNews());
  EXPECT_EQ(looks_.size(), 1u);

  // The look itself: ShowsNews then ShowsState, and now the news shows.
  elapsed_ = 14s;
  tests::PropertyRecorder recorder(model.get());
  // The clock was moved to 14 s first, because the getters compare against it again; the look
  // announces only the two values that waiting can change, not the full list.
  looks_[0].Action();
  EXPECT_EQ(recorder.Names(), (QStringList{"ShowsNews", "ShowsState"}));
  EXPECT_TRUE(model->ShowsNews());
  EXPECT_FALSE(model->ShowsState());
}

TEST_F(InstallViewModelTest, TheDefaultLookRunsOnThePreciseTimerOfTheUiThread) {
  engine_->Queue(Kind::Check, Answer(Outcome(InstallResult::UpdateAvailable, kInstalled, "0.43.0")));
  // Built by hand because Make always passes its recording timer. The empty timer function below
  // leaves the model to its default one.
  flow_ = InstallFlow::Create(engine_, kInstalled, [this] { return flowNow_; }, ui_);
  // Declared before the model, whose clock lambda refers to it, so it is destroyed after it.
  std::chrono::steady_clock::duration now{0};
  InstallViewModel model(flow_, nullptr, {}, [&] { return now; }, {}, std::nullopt);
  Finish(flow_->CheckAsync());
  core::updates::InstallOutcome done = Outcome(InstallResult::Installed, "0.43.0~c3d4", "0.43.0");
  done.Stats = core::updates::InstallStats{};
  engine_->Queue(Kind::Update, Reporting({InstallProgress{InstallPhase::Downloading, 100, 100, 1000, std::nullopt, -1}}, done));
  engine_->Queue(Kind::Check, Answer(Outcome(InstallResult::UpToDate, "0.43.0~c3d4", "0.43.0")));
  // The view model's clock stands still but for the last 50 ms of the wait, so the timer fires soon.
  now = 3950ms;
  Finish(flow_->RunAsync(core::install::RunRequest::Update));
  ASSERT_TRUE(flow_->Completed());
  now = 3950ms;  // allowed at 3.95 s: the look is due 4 s later
  EXPECT_FALSE(model.ShowsNews());
  tests::PropertyRecorder recorder(&model);
  // 3.95 s plus the 4 s wait. The clock is moved by hand before the timer fires, so the look finds
  // the wait over.
  now = 7950ms;
  // Qt's event loop has to run for this timer to fire; pumping ui_ wouldn't do it. The wait gives
  // up after 10 s.
  ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.Names().contains("ShowsNews"); }, 10000));
  EXPECT_TRUE(model.ShowsNews());
}

TEST_F(InstallViewModelTest, UpToDateWithSomethingElseToSayKeepsTheStateLine) {
  engine_->Queue(Kind::Check, Answer(Outcome(InstallResult::UpToDate, kInstalled, "0.42.1")));
  auto model = Make();
  // Reported before the check, it comes back as the flow's restart problem and keeps the news away
  // even though the flow ends up to date.
  flow_->SetStartProblem("The staged launcher couldn't be written.");
  Finish(flow_->CheckAsync());
  ASSERT_EQ(flow_->State(), InstallState::UpToDate);
  ASSERT_FALSE(flow_->RestartProblem().empty());
  EXPECT_TRUE(model->HasRestartProblem());
  EXPECT_FALSE(model->ShowsNews());
  EXPECT_TRUE(model->ShowsState());
}

TEST_F(InstallViewModelTest, RestartWithoutARestartFunctionDoesNothing) {
  auto model = Make();
  tests::PropertyRecorder recorder(model.get());
  // Make passed an empty restart function, and calling an empty std::function throws, so the
  // command has to do without it.
  model->Restart()->Execute();
  ui_->RunPending();
  EXPECT_TRUE(recorder.Names().isEmpty());
  EXPECT_FALSE(flow_->IsRunning());
}

struct CheckoutCase {
  const char* Name;
  core::launch::CheckoutMode Mode;
  QString Message;
  // 4 goes with MarkWarn and 0 with no mark at all.
  int Mark;
};

TEST_F(InstallViewModelTest, TheCheckoutFaceFixesItsTextsAndTurnsEveryInstallControlOff) {
  // The third value of the mode is its problem. When present it becomes the message as it stands;
  // otherwise the message is put together from the two paths.
  const CheckoutCase cases[] = {
      {"with a problem", {"/src/velkorand", "/opt/godot", "The Godot executable is missing."},
       "The Godot executable is missing.", 4},
      {"ready", {"/src/velkorand", "/opt/godot", std::nullopt},
       "Play builds /src/velkorand with dotnet, then starts it with /opt/godot.", 0},
  };
  for (const CheckoutCase& c : cases) {
    // The flow still runs a check and gets an up-to-date answer, so what follows shows that the
    // checkout face wins over the flow's state.
    engine_->Queue(Kind::Check, Answer(Outcome(InstallResult::UpToDate, std::nullopt, "0.42.1")));
    auto model = Make(std::nullopt, c.Mode);
    Finish(flow_->CheckAsync());
    EXPECT_EQ(model->Title(), "CHECKOUT") << c.Name;
    EXPECT_EQ(model->Message(), c.Message) << c.Name;
    EXPECT_EQ(model->Mark(), c.Mark) << c.Name;
    EXPECT_EQ(model->MarkWarn(), c.Mark == 4) << c.Name;
    EXPECT_FALSE(model->MarkDownload() || model->MarkVerify() || model->MarkCross()) << c.Name;
    EXPECT_FALSE(model->StripDownload() || model->StripVerify()) << c.Name;
    EXPECT_EQ(model->RepairHold().toStdString(), InstallViewModel::CheckoutRepairHold) << c.Name;
    EXPECT_TRUE(model->HasRepairHold()) << c.Name;
    EXPECT_FALSE(model->CanUpdate() || model->ShowsPrimary() || model->CanRepair() || model->CanCancel() ||
                 model->ShowsRestart() || model->CanCheckForUpdates() || model->ShowsPips())
        << c.Name;
    EXPECT_FALSE(model->ShowsNews()) << c.Name;
    EXPECT_TRUE(model->ShowsState()) << c.Name;
    EXPECT_TRUE(model->FootLine().isEmpty()) << c.Name;

    // The five install commands are one command that does nothing.
    EXPECT_EQ(model->Primary(), model->Repair());
    EXPECT_EQ(model->Primary(), model->CheckForUpdates());
    EXPECT_EQ(model->Primary(), model->Cancel());
    EXPECT_EQ(model->Primary(), model->Restart());
    model->Primary()->Execute();
    ui_->RunPending();
    // The engine is shared by both cases and its counts add up, so zero here also covers the case
    // before.
    EXPECT_EQ(engine_->Runs(Kind::Update), 0) << c.Name;
    EXPECT_EQ(engine_->Runs(Kind::Repair), 0) << c.Name;
  }
}

}  // namespace
}  // namespace velkorand::launcher
