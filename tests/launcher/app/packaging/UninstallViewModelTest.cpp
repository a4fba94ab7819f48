// The uninstall card's states, its refusals and outcomes, and a real uninstall of a Linux
// launcher in a temporary home driven through the card.
#include "launcher/app/packaging/UninstallViewModel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <stdexcept>
#include <string>
#include <vector>

#include "launcher/core/files/LauncherPaths.h"
#include "launcher/core/packaging/LinuxMenuEntry.h"
#include "tests/support/ManualInvoker.h"
#include "tests/support/TempHome.h"
#include "tests/support/qt/GuiTestApp.h"
#include "tests/support/qt/PropertyRecorder.h"

namespace velkorand::launcher {
namespace {

namespace fs = std::filesystem;
using core::packaging::UninstallChoice;
using core::packaging::UninstallOutcome;
using core::packaging::UninstallResult;

// Puts the uninstall card's view model over scripted callbacks for the uninstall run, the game
// check, the lock check, the halt of installs and the shutdown. Begin opens the confirmation, and
// confirming checks the game and the lock before it halts anything or starts the run. The outcome
// then decides the line, the problem and whether the card can begin again, and a successful run
// ends in the shutdown. Fixture members steer and count the callbacks, and the last test swaps the
// scripted run for a real uninstall of files in a temporary home.
const QString Removes =
    "Removes the launcher and the installed game from this computer. The logs and the settings stay unless you tick "
    "them.";
const QString NoLock = "Off: this launcher doesn't hold its lock. Close it, start it again, then uninstall.";
// Used both as the message the run returns and as the line the card must then show, so the two are
// compared against one text.
const std::string AppLeft =
    "Everything else is removed, but this Mac doesn't let the launcher delete itself from Applications. Quit it, then "
    "drag Velkorand Launcher from Applications to the Trash, which asks for an administrator's password.";
// The names one Begin announces, in the order they are compared.
const QStringList All = {"Confirming", "ShowsBegin", "AlsoLogs", "AlsoSettings", "CanBegin",
                         "CanConfirm", "IsBusy",     "Line",     "Problem",      "HasProblem"};

class UninstallViewModelTest : public ::testing::Test {
 protected:
  UninstallViewModelTest() { tests::GuiTestApp(); }

  // The callbacks read the fixture's members at the time of the call, so a test can change the
  // game, the lock or the run after the model is made.
  std::unique_ptr<UninstallViewModel> Model() {
    return std::make_unique<UninstallViewModel>(
        [this](const UninstallChoice& choice) {
          // Recorded before the run, so an empty list proves that the run was never reached, even
          // where the run would throw.
          choices_.push_back(choice);
          return run_(choice);
        },
        [this] { return gameRunning_; }, [this] { return holdsLock_; },
        [this] {
          ++halts_;
          // Thrown after the count goes up, so a halt that fails is still counted.
          if (haltFails_) throw std::runtime_error("the install panel is gone");
          // An already completed job lets the uninstall go on at once. The real uninstall further
          // down uses a halt that ends later.
          return core::base::Job::Completed();
        },
        [this] { ++shutDowns_; }, invoker_, [this](std::string_view line) { log_.emplace_back(line); });
  }

  void Finish(const core::base::Job& job) { ASSERT_TRUE(invoker_->RunUntil([&] { return job.Done(); })); }

  // The default result counts as success: a run that returns it leads to the shutdown and leaves
  // no problem or log line.
  std::function<UninstallResult(const UninstallChoice&)> run_ = [](const UninstallChoice&) {
    return UninstallResult{};
  };
  bool gameRunning_ = false;
  bool holdsLock_ = true;
  bool haltFails_ = false;
  int halts_ = 0;
  int shutDowns_ = 0;
  std::vector<UninstallChoice> choices_;
  std::vector<std::string> log_;
  std::shared_ptr<tests::ManualInvoker> invoker_ = std::make_shared<tests::ManualInvoker>();
};

TEST_F(UninstallViewModelTest, BeginOpensAFreshConfirmationAndCancelKeepsTheProblem) {
  // The final false says that the launcher isn't gone, so after this refusal the card goes back to
  // its first state and can begin again.
  run_ = [](const UninstallChoice&) { return UninstallResult{UninstallOutcome::Refused, "Not now.", false}; };
  auto model = Model();
  EXPECT_EQ(model->Line(), Removes);
  EXPECT_TRUE(model->CanBegin());
  EXPECT_TRUE(model->ShowsBegin());

  tests::PropertyRecorder recorder(model.get());
  model->Begin()->Execute();
  EXPECT_EQ(recorder.Names(), All);
  EXPECT_TRUE(model->Confirming());
  EXPECT_FALSE(model->ShowsBegin());
  EXPECT_TRUE(model->CanConfirm());
  EXPECT_FALSE(model->CanBegin());

  model->SetAlsoLogs(true);
  model->SetAlsoSettings(true);
  Finish(model->ConfirmAsync());
  // Both ticks reach the run as they stood when the uninstall was confirmed.
  EXPECT_EQ(choices_, (std::vector<UninstallChoice>{{true, true}}));
  EXPECT_EQ(model->Problem(), "Not now.");
  // A refusal from the run closes the confirmation. A refusal before the run, as for a running
  // game, leaves it open.
  EXPECT_FALSE(model->Confirming());

  // A problem met in the confirmation stays after Cancel and goes with the next Begin, which
  // unticks both boxes.
  model->Begin()->Execute();
  model->SetAlsoLogs(true);
  gameRunning_ = true;
  Finish(model->ConfirmAsync());
  gameRunning_ = false;
  // With the game closed, neither this refresh nor the Cancel after it takes the problem away.
  model->Refresh();
  model->Cancel()->Execute();
  EXPECT_FALSE(model->Confirming());
  EXPECT_EQ(model->Problem(), QString::fromUtf8(UninstallViewModel::CloseTheGame.data()));
  model->Begin()->Execute();
  EXPECT_FALSE(model->AlsoLogs());
  EXPECT_FALSE(model->AlsoSettings());
  EXPECT_FALSE(model->HasProblem());
}

TEST_F(UninstallViewModelTest, AGameStartedDuringTheConfirmationStopsItThere) {
  auto model = Model();
  model->Begin()->Execute();
  // Set after Begin, so only the check made at confirming can notice the game.
  gameRunning_ = true;
  Finish(model->ConfirmAsync());
  EXPECT_EQ(model->Problem(), "Close the game first: the launcher can't be uninstalled while a game it started is running.");
  EXPECT_TRUE(model->Confirming());
  EXPECT_FALSE(model->CanConfirm());
  EXPECT_EQ(model->Line(), "Off while the game runs.");
  // The refusal comes before the halt, so running installs are left alone when the uninstall can't
  // start.
  EXPECT_EQ(halts_, 0);
  EXPECT_TRUE(choices_.empty());
  EXPECT_TRUE(log_.empty());
}

TEST_F(UninstallViewModelTest, TheLockLostDuringTheConfirmationRefusesQuietly) {
  auto model = Model();
  model->Begin()->Execute();
  holdsLock_ = false;
  Finish(model->ConfirmAsync());
  // The line already gives the reason, so a lost lock sets no problem, unlike a running game,
  // which sets both.
  EXPECT_EQ(model->Line(), NoLock);
  EXPECT_FALSE(model->HasProblem());
  EXPECT_TRUE(model->Confirming());
  EXPECT_EQ(halts_, 0);
  EXPECT_TRUE(choices_.empty());
}

TEST_F(UninstallViewModelTest, OnlyTheWholeArgumentOpensTheConfirmationAtStart) {
  struct Case {
    QStringList arguments;
    bool asked;
  };
  // One argument must match as a whole, in any position. Another letter case, an added value or a
  // leading space doesn't count.
  const Case cases[] = {
      {{"--uninstall"}, true},      {{"velkorand-launcher", "--uninstall"}, true},
      {{}, false},                  {{"--Uninstall"}, false},
      {{"--uninstall=yes"}, false}, {{" --uninstall"}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UninstallViewModel::AskedAtStart(c.arguments), c.asked) << c.arguments.join(' ').toStdString();
    auto model = Model();
    EXPECT_EQ(model->BeginIfAsked(c.arguments), c.asked);
    EXPECT_EQ(model->Confirming(), c.asked);
  }
  // Asked, but without the lock: nothing opens and the line says why.
  holdsLock_ = false;
  auto model = Model();
  // The result tells whether the argument was there and not whether the confirmation opened, so it
  // is true even with the lock gone.
  EXPECT_TRUE(model->BeginIfAsked({"--uninstall"}));
  EXPECT_FALSE(model->Confirming());
  EXPECT_EQ(model->Line(), NoLock);
}

TEST_F(UninstallViewModelTest, EachOutcomeEndsTheCardItsWay) {
  struct Case {
    const char* name;
    std::function<UninstallResult(const UninstallChoice&)> run;
    bool haltFails;
    bool releasesLock;
    QString line;
    QString problem;
    bool canBegin;
  };
  // The rows whose launcher is gone can't begin again, while a refusal or an exception leaves the
  // card ready for another try. An exception's text is shown after a fixed opening.
  const Case cases[] = {
      {"refused", [](const UninstallChoice&) { return UninstallResult{UninstallOutcome::Refused, "Refused.", false}; },
       false, false, Removes, "Refused.", true},
      {"failed, launcher gone",
       [](const UninstallChoice&) { return UninstallResult{UninstallOutcome::Failed, "Stopped, gone.", true}; }, false,
       true, "Off: the launcher is already removed.", "Stopped, gone.", false},
      {"application left",
       [](const UninstallChoice&) { return UninstallResult{UninstallOutcome::AppLeft, AppLeft, true}; }, false, true,
       QString::fromStdString(AppLeft), "", false},
      {"run throws",
       [](const UninstallChoice&) -> UninstallResult { throw std::runtime_error("the disk went away"); }, false,
       false, Removes, "The uninstall stopped: the disk went away", true},
      {"halt throws", [](const UninstallChoice&) { return UninstallResult{}; }, true, false, Removes,
       "The uninstall stopped: the install panel is gone", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log_.clear();
    holdsLock_ = true;
    haltFails_ = c.haltFails;
    run_ = [&](const UninstallChoice& choice) {
      // Lets the lock go during the run, as an uninstall that removed the launcher does. The card
      // must then show its outcome and not the line about the missing lock.
      if (c.releasesLock) holdsLock_ = false;
      return c.run(choice);
    };
    auto model = Model();
    model->Begin()->Execute();
    Finish(model->ConfirmAsync());
    EXPECT_EQ(model->Line(), c.line);
    EXPECT_EQ(model->Problem(), c.problem);
    EXPECT_EQ(model->CanBegin(), c.canBegin);
    EXPECT_FALSE(model->Confirming());
    EXPECT_FALSE(model->IsBusy());
    // Never raised across all the rows, because none of them is a full success.
    EXPECT_EQ(shutDowns_, 0);
    // When the application is left the text is the card's line and the problem is empty, but the
    // log still carries that text.
    const std::string message = c.problem.isEmpty() ? AppLeft : c.problem.toStdString();
    EXPECT_EQ(log_, (std::vector<std::string>{"[LAUNCHER] uninstall: " + message}));
  }
}

TEST_F(UninstallViewModelTest, OneUninstallRunsAtATimeWithTheCardOff) {
  std::promise<void> release;
  // The run waits on this until the test lets it go, which holds the card in its busy state for
  // the checks in between.
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> runs = 0;
  run_ = [&](const UninstallChoice&) {
    ++runs;
    released.wait();
    return UninstallResult{};
  };
  auto model = Model();
  model->Begin()->Execute();
  // Returns while the run is still blocked, so the run has to be on another thread. On this one it
  // would wait for a release that comes only later.
  const core::base::Job job = model->ConfirmAsync();
  EXPECT_TRUE(model->IsBusy());
  EXPECT_FALSE(model->CanConfirm());
  // Neither press has an effect while the card is busy: the confirmation stays open, and the
  // counts below show one run and one halt.
  model->Confirm()->Execute();
  model->Cancel()->Execute();
  EXPECT_TRUE(model->Confirming());
  release.set_value();
  Finish(job);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(halts_, 1);
  EXPECT_EQ(shutDowns_, 1);
  EXPECT_TRUE(log_.empty());
}

// The card over the real uninstall of a Linux launcher: the halt completes through the UI
// thread while the worker waits for it, everything of the launcher goes, its menu entry
// included, and only then does the application end.
TEST_F(UninstallViewModelTest, UninstallsALinuxLauncherForReal) {
  tests::TempHome home;
  const std::string homeFolder = home.Home().string();
  // The same environment reader serves the places and the menu entry, so both resolve their
  // folders in the same way.
  const auto env = core::files::LauncherPaths::ProcessEnvironment;
  const fs::path gameRoot = home.DataHome() / "velkorand/game";
  const core::packaging::UninstallPlaces places =
      core::packaging::LauncherUninstall::LinuxPlaces(homeFolder, env, gameRoot.string());
  // A small tree with something in each place the uninstall handles, so the checks at the end can
  // tell removed from kept.
  tests::WriteFile(gameRoot / "current", "1.0");
  tests::WriteFile(gameRoot / "versions/1.0/game.pck", "game");
  tests::WriteFile(fs::path(places.LauncherDir) / "builds/41/velkorand-launcher", "launcher");
  tests::WriteFile(fs::path(places.Logs) / "launcher.log", "log");
  tests::WriteFile(fs::path(places.Settings) / "settings.json", "{}");
  tests::WriteFile(fs::path(places.Settings) / "launcher.lock", "");
  const fs::path menuEntry = core::packaging::LinuxMenuEntry::PathFor(homeFolder, env);
  tests::WriteFile(menuEntry, "[Desktop Entry]\n");

  // Stands for the lock in both objects: the uninstall lets it go through its last callback, and
  // the card reads it through its own.
  bool lockHeld = true;
  core::packaging::LauncherUninstall uninstall(
      places, [] { return false; }, [&] { return lockHeld; },
      [&] { core::packaging::LinuxMenuEntry::Remove(menuEntry.string()); }, [&] { lockHeld = false; });
  std::promise<void> halted;
  bool haltedOnUi = false;
  UninstallViewModel model(
      [&](const UninstallChoice& choice) { return uninstall.Run(choice); }, [] { return false; },
      [&] { return lockHeld; },
      [&] {
        // The install panel's runs end through the UI thread.
        invoker_->Post([&] {
          // Runs only when the invoker is pumped, which happens inside Finish. If the card waited
          // for the halt on the UI thread, this would never run and the test would fail.
          haltedOnUi = true;
          halted.set_value();
        });
        // A promise gives out its future only once, so a second halt would throw here.
        return core::base::Job(halted.get_future().share());
      },
      [this] { ++shutDowns_; }, invoker_, [this](std::string_view line) { log_.emplace_back(line); });

  model.Begin()->Execute();
  // Only the logs are ticked, so the settings must survive.
  model.SetAlsoLogs(true);
  Finish(model.ConfirmAsync());
  EXPECT_TRUE(haltedOnUi);
  EXPECT_EQ(shutDowns_, 1);
  EXPECT_TRUE(log_.empty());
  EXPECT_FALSE(fs::exists(gameRoot));
  EXPECT_FALSE(fs::exists(places.LauncherDir));
  EXPECT_FALSE(fs::exists(places.Logs));
  EXPECT_FALSE(fs::exists(fs::path(places.Settings) / "launcher.lock"));
  // The lock file goes although it lies in the settings folder, while the settings beside it stay
  // because their box wasn't ticked.
  EXPECT_TRUE(fs::exists(fs::path(places.Settings) / "settings.json"));
  EXPECT_FALSE(fs::exists(menuEntry));
  // The uninstall has let the lock go by the time the card is finished.
  EXPECT_FALSE(lockHeld);
}

}  // namespace
}  // namespace velkorand::launcher
