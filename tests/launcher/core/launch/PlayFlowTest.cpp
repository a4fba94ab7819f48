// The play flow on a test-driven UI thread (ManualInvoker) over real runners and the stand-in
// game. The install flow is a stand-in of its own: the play flow needs only its small interface.
#include <csignal>
#include <filesystem>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "launcher/core/launch/PlayFlow.h"
#include "tests/launcher/core/launch/CheckoutFixture.h"
#include "tests/support/ManualInvoker.h"

namespace velkorand::launcher::core::launch {
namespace {

using namespace std::chrono_literals;

// What the play flow sees of the install flow, with the calls it receives counted.
class StandInInstallFlow final : public IInstallFlow {
 public:
  base::Signal<>& Changed() override { return changed_; }
  std::string PlayCaption() const override { return installed ? "version " + *installed : "after the install"; }
  std::optional<std::string> InstalledVersion() const override { return installed; }
  bool Halted() const override { return halted; }
  // Returns a job that is already complete, so a check adds no waiting to a test. Only the number
  // of calls matters.
  base::Job CheckAfterGameAsync() override {
    ++checks;
    return base::Job::Completed();
  }
  // Keeps the callback that the flow hands over, so that a test can ask it whether a game is
  // running, as the install flow would.
  void SetGameRunning(std::function<bool()> running) override { gameRunning = std::move(running); }

  std::optional<std::string> installed;
  bool halted = false;
  int checks = 0;
  std::function<bool()> gameRunning;

 private:
  base::Signal<> changed_;
};

class PlayFlowTest : public CheckoutFixture {
 public:
  void SetUp() override {
    CheckoutFixture::SetUp();
    install_->Changed().Connect([this] { ++installChanges_; });
  }

  // A checkout name puts the flow in checkout mode. The flow's own signal is connected only after
  // Create, so changes raised while it is being built aren't counted, whereas install changes are
  // counted from SetUp on.
  std::shared_ptr<PlayFlow> Flow(std::shared_ptr<IGameRun> runner, std::optional<std::string> checkoutName = {}) {
    auto flow = PlayFlow::Create(std::move(runner), install_, ui_, std::move(checkoutName));
    flow->Changed().Connect([this] { ++flowChanges_; });
    return flow;
  }

  // Plays the UI thread until the runner's exit has been handled there.
  bool UntilExitHandled(int exits) {
    // Two waits are needed: the exit arrives on another thread, and the flow's reaction then sits
    // in the invoker's queue until the test runs it.
    return WaitForExits(exits) && ui_->RunUntil([&] { return installChanges_ >= expectedChanges_; });
  }

  std::shared_ptr<tests::ManualInvoker> ui_ = std::make_shared<tests::ManualInvoker>();
  std::shared_ptr<StandInInstallFlow> install_ = std::make_shared<StandInInstallFlow>();
  int installChanges_ = 0;
  int flowChanges_ = 0;
  // The total of install changes since SetUp that shows an exit was handled, not the number still
  // to come. A test sets it before UntilExitHandled, since a total already reached would end that
  // wait at once.
  int expectedChanges_ = 0;
};

TEST_F(PlayFlowTest, PlaysTheInstalledGameAndChecksForAnUpdateOnceItExits) {
  Install("0.42.1~2");
  install_->installed = "0.42.1";
  SetOptions(Staying());
  auto flow = Flow(Runner());
  EXPECT_TRUE(flow->CanPlay());
  EXPECT_EQ(flow->Caption(), "version 0.42.1");
  ASSERT_TRUE(install_->gameRunning);
  EXPECT_FALSE(install_->gameRunning());

  // An installed game needs no build, so Play has finished its work when it returns and the job is
  // already done.
  EXPECT_TRUE(flow->Play().Done());
  EXPECT_EQ(flow->Message(), "");
  EXPECT_FALSE(flow->HasMessage());
  EXPECT_EQ(installChanges_, 1);
  EXPECT_EQ(flowChanges_, 1);
  EXPECT_FALSE(flow->CanPlay());
  EXPECT_EQ(flow->Caption(), "running version 0.42.1");
  EXPECT_TRUE(install_->gameRunning());
  // A second Play while the game runs must do nothing: it raises no change and starts no other
  // process.
  flow->Play();
  EXPECT_EQ(installChanges_, 1);
  EXPECT_EQ(Games().size(), 1u);

  // The token line shows that the game is up and talking over its pipe, so the signal ends a game
  // that was really in play.
  ASSERT_TRUE(WaitForToken());
  ::kill(Games()[0], SIGTERM);
  // One change for the start and one for the exit.
  expectedChanges_ = 2;
  ASSERT_TRUE(UntilExitHandled(1));
  EXPECT_EQ(install_->checks, 1);
  EXPECT_EQ(flowChanges_, 2);
  EXPECT_EQ(flow->Caption(), "version 0.42.1");
  EXPECT_TRUE(flow->CanPlay());
  EXPECT_FALSE(install_->gameRunning());
  // Runs whatever is still queued, to catch a second check for the same exit.
  ui_->RunPending();
  EXPECT_EQ(install_->checks, 1);
}

TEST_F(PlayFlowTest, ARefusedStartLeavesItsMessageUntilTheNextPlayStarts) {
  Install("0.42.1");
  install_->installed = "0.42.1";
  SetOptions(Staying());
  ChooseServer(false);
  auto flow = Flow(Runner());

  flow->Play();
  EXPECT_EQ(flow->Message(), "No server is chosen: pick one in Settings.");
  EXPECT_TRUE(flow->HasMessage());
  EXPECT_TRUE(flow->CanPlay());
  // A refused start raises a change too, so the next attempt brings the total to 2.
  EXPECT_EQ(installChanges_, 1);

  ChooseServer(true);
  flow->Play();
  EXPECT_EQ(flow->Message(), "");
  EXPECT_FALSE(flow->HasMessage());
  EXPECT_EQ(installChanges_, 2);
  // The game is left running on purpose: the fixture's TearDown kills it and waits for its watch
  // to end.
  EXPECT_FALSE(flow->CanPlay());
}

TEST_F(PlayFlowTest, AGameWithoutItsRecordStillKeepsASecondPlayOff) {
  Install("0.42.1");
  install_->installed = "0.42.1";
  SetOptions(Staying());
  // A plain file where the folder of records belongs keeps the runner from writing its record. The
  // game must start without a message all the same, and the flow must still know that it runs.
  tests::WriteFile(records_, "in the way");
  auto flow = Flow(Runner());

  flow->Play();
  EXPECT_EQ(flow->Message(), "");
  ASSERT_TRUE(WaitForToken());
  EXPECT_FALSE(flow->CanPlay());
  EXPECT_EQ(flow->Caption(), "running version 0.42.1");
  flow->Play();
  EXPECT_EQ(Games().size(), 1u);

  ::kill(Games()[0], SIGTERM);
  expectedChanges_ = 2;
  ASSERT_TRUE(UntilExitHandled(1));
  EXPECT_EQ(install_->checks, 1);
  EXPECT_TRUE(flow->CanPlay());
}

TEST_F(PlayFlowTest, NothingHappensWhenPlayIsOff) {
  struct Case {
    const char* Name;
    std::optional<std::string> Installed;
    bool Halted;
  };
  Install("0.42.1");
  for (const Case& c : {Case{"nothing installed", std::nullopt, false}, Case{"being uninstalled", "0.42.1", true}}) {
    SCOPED_TRACE(c.Name);
    install_->installed = c.Installed;
    install_->halted = c.Halted;
    auto flow = Flow(Runner());
    EXPECT_FALSE(flow->CanPlay());
    flow->Play();
    EXPECT_EQ(Games(), std::vector<pid_t>{});
    EXPECT_EQ(installChanges_, 0);
    EXPECT_EQ(flow->Caption(), c.Installed ? "version 0.42.1" : "after the install");
  }

  // Checkout mode with a problem has no runner.
  auto off = Flow(nullptr, "/src/velkorand");
  EXPECT_FALSE(off->CanPlay());
  EXPECT_EQ(off->Caption(), "off: see the banner");
  off->Play();
  EXPECT_EQ(installChanges_, 0);
  // A flow without a runner still hands over its callback, which has to answer false with no
  // runner to ask.
  ASSERT_TRUE(install_->gameRunning);
  EXPECT_FALSE(install_->gameRunning());
}

TEST_F(PlayFlowTest, AGameLeftByAnEarlierLauncherIsAdoptedWhenTheFlowIsBuilt) {
  Install("0.42.1~3");
  install_->installed = "0.42.1";
  SetOptions(Staying());
  auto earlier = Runner();
  ASSERT_EQ(earlier->Start(), std::nullopt);
  ASSERT_TRUE(WaitForToken());

  auto flow = Flow(Runner());
  EXPECT_EQ(flow->Caption(), "running version 0.42.1");
  EXPECT_FALSE(flow->CanPlay());

  ::kill(Games()[0], SIGTERM);
  expectedChanges_ = 1;
  // Two runners watch the one process, the earlier one from its start and the new one by adoption,
  // so a single kill raises two exits.
  ASSERT_TRUE(UntilExitHandled(2));
  // The count of changes doesn't show that the check has been made, so this waits for the check
  // itself.
  ASSERT_TRUE(ui_->RunUntil([&] { return install_->checks == 1; }));
  EXPECT_EQ(flow->Caption(), "version 0.42.1");
  EXPECT_TRUE(flow->CanPlay());
}

TEST_F(PlayFlowTest, ACheckoutPlayShowsItsBuildThenItsRunAndChecksNothingAfterwards) {
  // The build waits for the test's word, so the building state can be seen.
  const std::string go = (home_.Root() / "go").string();
  // Opening a named pipe for reading blocks until someone opens it for writing, so the build stops
  // at its read until the test writes. A plain file would let it run straight through.
  ASSERT_EQ(::mkfifo(go.c_str(), 0600), 0);
  BuildTool(fmt::format("echo waiting\nread word < {}\necho built\n", go));
  SetOptions(Staying());
  auto runner = Checkout();
  auto flow = Flow(runner, checkout_);
  EXPECT_TRUE(flow->CanPlay());
  EXPECT_EQ(flow->Caption(), "checkout " + checkout_);

  base::Job finish = flow->Play();
  EXPECT_FALSE(finish.Done());
  EXPECT_EQ(flow->Caption(), "building checkout");
  EXPECT_EQ(flow->Message(), "");
  EXPECT_FALSE(flow->CanPlay());
  EXPECT_EQ(installChanges_, 1);
  flow->Play();
  EXPECT_EQ(installChanges_, 1);

  // Once this line is logged, the tool's next step is to open the pipe, so the write below finds
  // its reader.
  ASSERT_TRUE(log_.WaitForLine("[BUILD] waiting"));
  tests::WriteFile(go, "go\n");
  // The test thread plays the UI thread, so it must run the queued work until the job is done.
  // Waiting on the job first could block the thread that has to finish it.
  ASSERT_TRUE(ui_->RunUntil([&] { return finish.Done(); }));
  finish.Wait();
  EXPECT_EQ(installChanges_, 2);
  EXPECT_EQ(flow->Message(), "");
  EXPECT_EQ(flow->Caption(), "running checkout");
  EXPECT_FALSE(flow->CanPlay());
  EXPECT_TRUE(install_->gameRunning());

  ASSERT_TRUE(WaitForToken());
  ::kill(Games().at(0), SIGTERM);
  // One change each for the start of the build, the start of the game and its exit.
  expectedChanges_ = 3;
  ASSERT_TRUE(UntilExitHandled(1));
  EXPECT_EQ(install_->checks, 0);
  EXPECT_EQ(flow->Caption(), "checkout " + checkout_);
  EXPECT_TRUE(flow->CanPlay());
}

TEST_F(PlayFlowTest, ACheckoutBuildThatFailsLeavesItsProblem) {
  // The tool's exit code reaches the message through the job, and Play comes back on, so the user
  // can try again after a failed build.
  BuildTool("exit 3\n");
  auto flow = Flow(Checkout(), checkout_);
  base::Job finish = flow->Play();
  ASSERT_TRUE(ui_->RunUntil([&] { return finish.Done(); }));
  EXPECT_EQ(flow->Message(), CheckoutRunner::BuildFailed(3));
  EXPECT_EQ(flow->Caption(), "checkout " + checkout_);
  EXPECT_TRUE(flow->CanPlay());
}

TEST_F(PlayFlowTest, ACheckoutRunnerWithoutItsCheckoutNameRefusesTheSynchronousStart) {
  install_->installed = "0.42.1";
  // Without a checkout name the flow treats the runner as an ordinary one and calls its
  // synchronous start. The refusal must end up as a message and not escape from Play as an
  // exception.
  auto flow = Flow(Checkout());
  flow->Play();
  EXPECT_EQ(flow->Message(), "The game couldn't be started (logic_error).");
  EXPECT_EQ(Games(), std::vector<pid_t>{});
}

// The cut is at the first tilde: cutting 0.42.1~2~3 at the last one would leave 0.42.1~2. Text
// without a tilde is returned whole, so an empty name gives an empty version.
TEST(InstallFlowTest, TheVersionOfAFolderIsThePartBeforeTheFirstTilde) {
  EXPECT_EQ(IInstallFlow::VersionOf("0.42.1"), "0.42.1");
  EXPECT_EQ(IInstallFlow::VersionOf("0.42.1~2"), "0.42.1");
  EXPECT_EQ(IInstallFlow::VersionOf("0.42.1~2~3"), "0.42.1");
  EXPECT_EQ(IInstallFlow::VersionOf(""), "");
}

}  // namespace
}  // namespace velkorand::launcher::core::launch
