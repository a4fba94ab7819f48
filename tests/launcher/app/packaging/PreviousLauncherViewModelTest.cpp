// The previous-launcher card over the macOS offer on real bundles in a temporary home: the lines
// and buttons of each state, Use and Undo, and failed reads.
#include "launcher/app/packaging/PreviousLauncherViewModel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "launcher/core/packaging/MacSwapHost.h"
#include "tests/launcher/core/packaging/MacBundleFixture.h"
#include "tests/support/ManualInvoker.h"
#include "tests/support/TempHome.h"
#include "tests/support/qt/GuiTestApp.h"
#include "tests/support/qt/PropertyRecorder.h"

namespace velkorand::launcher {
namespace {

namespace fs = std::filesystem;
using core::packaging::PreviousLauncher;

const QStringList All = {"ShowsUndo", "ShowsUse", "CanUse", "CanUndo", "Line", "Problem", "HasProblem"};
const QString OfferedLine = "For a launcher that misbehaves: launcher build 41 starts instead, from the next start.";
const QString UndoLine = "Launcher build 41 starts from the next start. Undo keeps this one.";

class PreviousLauncherViewModelTest : public ::testing::Test {
 protected:
  // Sets up the two builds the expected texts name: 42 installed in the applications folder and 41
  // kept under previous. The state file starts with no bad builds, so the offer begins as not
  // taken.
  PreviousLauncherViewModelTest() {
    tests::GuiTestApp();
    fs::create_directories(apps_);
    // A script that exits with 0 answers as codesign, so the unsigned test bundles pass wherever
    // the swap host runs it. It needs the execute permission given on the next line.
    std::ofstream(codesign_) << "#!/bin/sh\nexit 0\n";
    fs::permissions(codesign_, fs::perms::owner_all);
    tests::MakeBundle(apps_ / "Velkorand Launcher.app", 42);
    tests::MakeBundle(state_ / "previous/Velkorand Launcher.app", 41);
    tests::WriteFile(state_ / "state.json", R"({"schema":1})");
  }

  std::shared_ptr<PreviousLauncher> Offer() {
    const auto log = [this](const std::string& line) { offerLines_.push_back(line); };
    return PreviousLauncher::For(1, 42, home_.Home().string(), apps_.string(),
                                 std::make_shared<core::packaging::MacSwapHost>(settings_.string(), log,
                                                                                codesign_.string()),
                                 log, [this] {
                                   // Each failure is used up by one question, so a test can choose
                                   // how many questions in a row throw before the lock's real
                                   // state is answered again.
                                   if (lockFailures_ > 0) {
                                     --lockFailures_;
                                     throw std::runtime_error("the lock can't be asked");
                                   }
                                   return holdsLock_.load();
                                 });
  }

  // Returns the model after its first read has settled, so a test can check the line and buttons
  // at once.
  std::unique_ptr<PreviousLauncherViewModel> Model(std::shared_ptr<PreviousLauncher> offer) {
    auto model = std::make_unique<PreviousLauncherViewModel>(
        std::move(offer), [this](std::string_view line) { log_.emplace_back(line); }, invoker_);
    Settle(*model);
    return model;
  }

  void Settle(const PreviousLauncherViewModel& model) {
    // Both conditions are needed: a model that is no longer busy may still have callbacks waiting
    // in the invoker. The ASSERT macros work only in functions that return void, which is why
    // Model calls this helper and doesn't wait itself.
    ASSERT_TRUE(invoker_->RunUntil([&] { return !model.IsBusy() && invoker_->PendingCount() == 0; }));
  }
  void Finish(const core::base::Job& job) { ASSERT_TRUE(invoker_->RunUntil([&] { return job.Done(); })); }

  nlohmann::json State() const { return nlohmann::json::parse(tests::ReadFile(state_ / "state.json")); }

  // Declared first because the paths below are built from it, and members are initialised in the
  // order of their declaration.
  tests::TempHome home_;
  fs::path apps_ = home_.Root() / "Applications";
  fs::path state_ = home_.Home() / "Library/Application Support/Velkorand/launcher";
  fs::path settings_ = home_.Home() / "Library/Application Support/Velkorand/settings";
  fs::path codesign_ = home_.Root() / "codesign";
  // Atomic, as is the failure count, so the lock callback can read them on another thread while
  // the test's thread changes them.
  std::atomic<bool> holdsLock_{true};
  std::atomic<int> lockFailures_{0};
  std::vector<std::string> offerLines_;
  std::vector<std::string> log_;
  std::shared_ptr<tests::ManualInvoker> invoker_ = std::make_shared<tests::ManualInvoker>();
};

TEST_F(PreviousLauncherViewModelTest, WithoutAnOfferTheCardOnlySaysWhy) {
  // Not macOS, or not the installed launcher: no offer is made.
  EXPECT_EQ(PreviousLauncher::For(2, 42, home_.Home().string(), apps_.string(), nullptr, {}, {}), nullptr);
  auto model = Model(nullptr);
  EXPECT_EQ(model->Line(), "Only a launcher installed from the download page can go back to an earlier build.");
  EXPECT_TRUE(model->ShowsUse());
  EXPECT_FALSE(model->CanUse());
  EXPECT_FALSE(model->ShowsUndo());
  EXPECT_FALSE(model->HasProblem());

  tests::PropertyRecorder recorder(model.get());
  // Without an offer there is nothing to read in the background, so the job is done on return, yet
  // the properties are still announced.
  EXPECT_TRUE(model->Refresh().Done());
  EXPECT_EQ(recorder.Names(), All);
  model->Use()->Execute();
  // The recorded list is unchanged and nothing waits in the invoker, so pressing Use without an
  // offer does nothing.
  EXPECT_EQ(recorder.Names(), All);
  EXPECT_EQ(invoker_->PendingCount(), 0u);
}

TEST_F(PreviousLauncherViewModelTest, UseGoesBackAndUndoComesForward) {
  auto model = Model(Offer());
  EXPECT_EQ(model->Line(), OfferedLine);
  EXPECT_TRUE(model->CanUse());
  EXPECT_FALSE(model->ShowsUndo());

  // Pressed twice: one run, with both buttons off until it ends.
  model->Use()->Execute();
  // Checked before the invoker runs, so the buttons must go off within the press itself and not
  // when the work ends.
  EXPECT_FALSE(model->CanUse());
  EXPECT_FALSE(model->CanUndo());
  model->Use()->Execute();
  Settle(*model);
  // Exactly one line although Use was pressed twice: the second press was dropped and not queued
  // behind the first.
  EXPECT_EQ(offerLines_, std::vector<std::string>{
                             "[LAUNCHER] launcher build 42 recorded bad; launcher build 41 starts from the next start"});
  // Going back works by listing the running build, 42, as bad. Undo takes that entry out again.
  EXPECT_EQ(State()["bad_builds"], nlohmann::json::parse("[42]"));
  EXPECT_TRUE(model->ShowsUndo());
  EXPECT_FALSE(model->ShowsUse());
  EXPECT_TRUE(model->CanUndo());
  EXPECT_EQ(model->Line(), UndoLine);
  EXPECT_FALSE(model->HasProblem());

  // The lock lost after Use: Undo shows, off, with the line saying why.
  holdsLock_ = false;
  Finish(model->Refresh());
  EXPECT_TRUE(model->ShowsUndo());
  EXPECT_FALSE(model->CanUndo());
  EXPECT_EQ(model->Line(),
            "Launcher build 41 starts from the next start. This launcher no longer holds its lock, so it can't undo "
            "that.");

  holdsLock_ = true;
  Finish(model->Refresh());
  model->Undo()->Execute();
  Settle(*model);
  // Undo may leave an empty list or remove the key, and both pass here.
  EXPECT_EQ(State().value("bad_builds", nlohmann::json::array()), nlohmann::json::array());
  EXPECT_EQ(model->Line(), OfferedLine);
  EXPECT_TRUE(model->CanUse());
  EXPECT_TRUE(log_.empty());
}

TEST_F(PreviousLauncherViewModelTest, AFailedReadShowsItsProblemUntilTheNextGoodRead) {
  struct Case {
    const char* name;
    bool taken;
    int lockFailures;  // the status read asks first, then the card asks when the offer was taken
    bool holdsLock;
    bool showsUndo;
    bool canUndo;
  };
  // In the second case both questions throw, and an unanswered lock question leaves Undo on. In
  // the third the first question throws and the second is answered with false, which turns Undo
  // off.
  const Case cases[] = {
      {"not taken", false, 1, true, false, false},
      {"taken, asking the lock fails too", true, 2, true, true, true},
      {"taken, lock gone", true, 1, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case before may have left build 42 recorded as bad, so each case starts again from a
    // state that isn't taken.
    tests::WriteFile(state_ / "state.json", R"({"schema":1})");
    log_.clear();
    holdsLock_ = true;
    auto model = Model(Offer());
    if (c.taken) {
      model->Use()->Execute();
      Settle(*model);
    }
    lockFailures_ = c.lockFailures;
    holdsLock_ = c.holdsLock;
    Finish(model->Refresh());
    // Shows that the refresh asked the lock at least as often as the case expects. A failure left
    // over would spoil the good read further down.
    EXPECT_EQ(lockFailures_, 0);
    EXPECT_EQ(log_, std::vector<std::string>{"[LAUNCHER] can't read the previous launcher's offer: the lock can't be "
                                             "asked"});
    EXPECT_EQ(model->Problem(), "The launcher couldn't read its launcher builds: the lock can't be asked");
    EXPECT_EQ(model->ShowsUndo(), c.showsUndo);
    EXPECT_EQ(model->CanUndo(), c.canUndo);
    EXPECT_FALSE(model->CanUse());
    if (c.taken) {
      // A taken offer keeps a line even when the read fails, while one that isn't taken has
      // nothing left to say beside the problem.
      EXPECT_FALSE(model->Line().isEmpty());
    } else {
      EXPECT_TRUE(model->Line().isEmpty());
      EXPECT_TRUE(model->ShowsUse());
    }

    holdsLock_ = true;
    // A good read clears the problem and finds the buttons again from the state file, where Use
    // left its entry.
    Finish(model->Refresh());
    EXPECT_FALSE(model->HasProblem());
    EXPECT_EQ(model->ShowsUndo(), c.taken);
    EXPECT_EQ(model->CanUndo(), c.taken);
    EXPECT_EQ(model->CanUse(), !c.taken);
  }
}

TEST_F(PreviousLauncherViewModelTest, AnActionsTextStaysAcrossRefreshes) {
  auto model = Model(Offer());
  // The action hands back a text in place of throwing, and that text becomes the problem.
  Finish(model->RunAsync(
      [](PreviousLauncher&) -> std::optional<std::string> { return "The launcher's state file couldn't be written."; }));
  EXPECT_EQ(model->Problem(), "The launcher's state file couldn't be written.");
  // A good read clears only the problem of a failed read, so the text of an action outlives it.
  Finish(model->Refresh());
  EXPECT_EQ(model->Problem(), "The launcher's state file couldn't be written.");
  EXPECT_TRUE(model->CanUse());
  // The next action replaces it.
  model->Use()->Execute();
  Settle(*model);
  EXPECT_FALSE(model->HasProblem());
  EXPECT_TRUE(log_.empty());
}

}  // namespace
}  // namespace velkorand::launcher
