// The Play page's install panel drawn by the threaded render loop over OpenGL, as on a desktop,
// through many runs of a scripted install: progress (download, then the check of the files),
// Stop in the middle of the progress or while a run holds, the stopped panel, the end of a run,
// the layout narrowed and widened under a running panel, and the page hidden and shown again in
// between. The panel changes in frame after frame, as in a real download.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QTest>

#include <malloc.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "launcher/app/QtUiInvoker.h"
#include "launcher/app/compose/Accounts.h"
#include "launcher/app/account/QtClipboard.h"
#include "launcher/app/main/MainViewModel.h"
#include "launcher/core/install/InstallFlow.h"
#include "launcher/core/status/FakeServerStatus.h"
#include "launcher/core/updates/InstallStoppedException.h"
#include "tests/launcher/app/account/EventLoopSignIn.h"
#include "tests/launcher/core/install/ScriptedEngine.h"
#include "tests/support/LocalServices.h"
#include "tests/support/qt/GuiTestApp.h"
#include "tests/support/qt/QmlScene.h"
#include "tests/support/qt/RenderThreadProbe.h"

namespace velkorand::launcher {
namespace {

using core::install::InstallFlow;
using core::install::InstallState;
using core::install::testing::Kind;
using core::install::testing::ScriptedEngine;
using core::install::testing::Step;
using core::updates::InstallPhase;
using core::updates::InstallProgress;
using core::updates::InstallResult;

constexpr int Patience = 20000;

const char* kScene = R"(
import QtQuick
import Velkorand.Launcher
Item {
    id: root
    width: 1000
    height: 760
    property var main: null
    property bool pageShown: true
    property bool narrow: false
    Loader {
        width: root.width
        active: root.main !== null
        sourceComponent: Component {
            Column {
                width: root.width
                spacing: 18
                PlayHeader { width: parent.width; main: root.main; narrow: root.narrow }
                PlayPage { objectName: "PlayPageView"; visible: root.pageShown; width: parent.width; main: root.main; narrow: root.narrow }
            }
        }
    }
})";

// How a run of the cycle ends.
enum class Ending { StopMidway, StopHolding, Finish };

class InstallFramesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Freed memory is filled with a pattern (a no-op under the sanitizers' allocator), so a
    // picture, texture or node used after it was freed fails at its first use.
    mallopt(M_PERTURB, 165);
    tests::RenderThreadProbe::UseThreadedRendering();
    tests::GuiTestApp();
    invoker_ = std::make_shared<QtUiInvoker>(qApp);
    side_ = Accounts::Create(core::files::LauncherPaths::Current(), services_.AccountOrigin(), {},
                             {invoker_, std::make_shared<QtClipboard>(), nullptr, [](std::string_view) {}, "Ann's desk"});
    auto options = std::make_unique<LaunchOptionsViewModel>(loaded_, [] { return std::optional<std::string>(); },
                                                             invoker_);
    model_ = std::make_unique<MainViewModel>(std::make_shared<core::status::FakeServerStatus>(true),
                                             core::files::LauncherPaths::Current(), loaded_, Page::Play, invoker_,
                                             std::move(options));
    model_->SetAccount(side_.Account.get());
    scene_ = std::make_unique<tests::QmlScene>(QString::fromUtf8(kScene), QSize(1000, 760));
    ASSERT_NE(scene_->Root(), nullptr) << Warnings();
    probe_ = std::make_unique<tests::RenderThreadProbe>(scene_->Window());
    scene_->Root()->setProperty("main", QVariant::fromValue(model_.get()));
    ASSERT_TRUE(probe_->NextFrame());
    ASSERT_TRUE(probe_->Threaded()) << "the scene graph was not synchronised on a render thread of its own";
  }

  void TearDown() override {
    if (flow_) {
      std::shared_future<bool> stopped = flow_->StopAllAsync();
      EXPECT_TRUE(QTest::qWaitFor(
          [&] { return stopped.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, Patience));
    }
    probe_.reset();
    scene_.reset();
  }

  std::string Warnings() const { return scene_->Warnings().join("\n").toStdString(); }

  void SignIn() {
    ASSERT_NE(invoker_, nullptr);
    ASSERT_NO_FATAL_FAILURE(SignInOnTheEventLoop(*side_.Account, services_, Patience));
  }

  // A run that reports its download and then its check of the files a report at a time, each
  // after the last one was drawn, and then holds until it is let go or stopped.
  Step Run(int cycle) {
    Step step;
    step.Hold = true;
    step.Outcome = core::install::testing::Outcome(InstallResult::Installed, "0.43.0", "0.43.0");
    step.Body = [this, cycle](const core::updates::IGameInstall::ProgressReceiver& progress, std::stop_token stop) {
      constexpr std::int64_t Total = 48;
      for (int report = 0; report < ReportsPerRun; ++report) {
        if (stop.stop_requested()) return;
        const bool checking = report >= ReportsPerRun / 2;
        const std::int64_t done = (cycle * 7 + report * 11) % (Total + 1);
        progress(InstallProgress{checking ? InstallPhase::Verifying : InstallPhase::Downloading, done, Total,
                                 done * 1000, std::nullopt, checking ? -1 : Total * 1000});
        ++reports_;
        // Waits until a frame has been drawn since (bounded: a hidden page draws nothing new), so
        // that, as in a real download, the panel changes in frame after frame.
        const int seen = probe_->Frames();
        for (int i = 0; i < 2000 && probe_->Frames() <= seen && !stop.stop_requested(); ++i) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      }
    };
    return step;
  }

  static constexpr int ReportsPerRun = 10;

  std::shared_ptr<QtUiInvoker> invoker_;  // made once the application is
  tests::LocalServices services_;
  AccountSide side_;
  core::files::LoadedSettings loaded_;
  std::shared_ptr<ScriptedEngine> engine_ = std::make_shared<ScriptedEngine>();
  std::shared_ptr<InstallFlow> flow_;
  std::unique_ptr<InstallViewModel> install_;
  std::unique_ptr<MainViewModel> model_;
  std::unique_ptr<tests::QmlScene> scene_;
  std::unique_ptr<tests::RenderThreadProbe> probe_;
  std::atomic<int> reports_{0};
};

TEST_F(InstallFramesTest, AThousandProgressStopAndEndChangesAreAllDrawn) {
  SignIn();
  flow_ = InstallFlow::Create(engine_, "0.42.1", [] { return std::chrono::steady_clock::time_point(); }, invoker_);
  install_ = std::make_unique<InstallViewModel>(flow_, nullptr);
  model_->SetInstall(install_.get());
  ASSERT_TRUE(probe_->NextFrame());

  constexpr int Cycles = 160;
  const Ending endings[] = {Ending::StopMidway, Ending::StopHolding, Ending::Finish};
  int transitions = 0;
  for (int cycle = 0; cycle < Cycles; ++cycle) {
    SCOPED_TRACE(cycle);
    const Ending ending = endings[cycle % 3];
    const int reportsBefore = reports_.load();
    engine_->Queue(Kind::Update, Run(cycle));
    if (install_->PrimaryIsUpdate() && install_->CanUpdate()) {
      install_->Primary()->Execute();
    } else {
      // After an ended run the check finds the next release, and the flow downloads it.
      engine_->Queue(Kind::Check,
                     [] {
                       Step step;
                       step.Outcome = core::install::testing::Outcome(InstallResult::UpdateAvailable, "0.43.0", "0.44.0");
                       return step;
                     }());
      flow_->CheckAsync();
      ++transitions;  // checking
    }
    if (cycle % 5 == 2) {
      // The layout changes under the running panel, as when the window is made narrower or wider.
      ASSERT_TRUE(QTest::qWaitFor([&] { return reports_.load() > reportsBefore + 2; }, Patience));
      scene_->Root()->setProperty("narrow", !scene_->Root()->property("narrow").toBool());
      ++transitions;
    }
    if (ending == Ending::StopMidway) {
      ASSERT_TRUE(QTest::qWaitFor([&] { return reports_.load() > reportsBefore + 3 && install_->CanCancel(); }, Patience));
      install_->Cancel()->Execute();
    } else {
      ASSERT_TRUE(QTest::qWaitFor([&] { return engine_->Holding() == 1; }, Patience));
      ASSERT_TRUE(probe_->NextFrame());
      if (ending == Ending::StopHolding) {
        install_->Cancel()->Execute();
      } else {
        engine_->Release();
      }
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !flow_->IsRunning(); }, Patience));
    ASSERT_TRUE(probe_->NextFrame());
    EXPECT_EQ(flow_->State(), ending == Ending::Finish ? InstallState::UpToDate : InstallState::Cancelled)
        << flow_->Message();
    transitions += reports_.load() - reportsBefore + 2;  // the reports, Stop or the end, the state it leaves
    // Every fourth run the page goes out of sight for a frame and comes back.
    if (cycle % 4 == 3) {
      scene_->Root()->setProperty("pageShown", false);
      ASSERT_TRUE(probe_->NextFrame());
      scene_->Root()->setProperty("pageShown", true);
      ASSERT_TRUE(probe_->NextFrame());
      transitions += 2;
    }
  }
  EXPECT_GE(transitions, 1000);
  EXPECT_TRUE(probe_->Threaded());
  EXPECT_TRUE(scene_->Warnings().isEmpty()) << Warnings();
}

}  // namespace
}  // namespace velkorand::launcher
