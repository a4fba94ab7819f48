// The install panel's state machine over a scripted engine: what the panel reads after each kind
// of run, the follow-up runs, the stopped-update hold, repairs and held damage, the token
// problems, launcher staging and the restart to update, the halt before an uninstall.
#include "launcher/core/install/InstallFlow.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>

#include "launcher/core/base/Faults.h"
#include "tests/launcher/core/install/FlowFixture.h"

namespace velkorand::launcher::core::install::testing {
namespace {

using namespace std::chrono_literals;
using updates::DownloadTokenProblem;
using updates::InstallOutcome;
using updates::InstallPhase;
using updates::InstallProgress;
using updates::InstallResult;
using updates::TokenProblem;

// Starts with a space because it is appended to a finished sentence. It names the version Flow()
// uses by default, so it fits only flows created with 0.42.1.
constexpr const char* kInstalledWords = " Version 0.42.1 is installed and can still be started.";

// A step that ends with this outcome without waiting for the test.
Step Answer(InstallOutcome outcome) {
  Step step;
  step.Outcome = std::move(outcome);
  return step;
}

// A step that waits inside the engine until Release() or a stop, which lets a test look at the
// panel in the middle of a run. Without an outcome it suits runs that the test means to stop.
Step Held(std::optional<InstallOutcome> outcome = {}) {
  Step step;
  step.Hold = true;
  step.Outcome = std::move(outcome);
  return step;
}

// The exact comparison works because the callers pass only 0 and 1, which a float holds exactly; a
// computed fraction would need a tolerance.
bool AllPips(const InstallFlow::PipFractions& pips, float value) {
  for (const float pip : pips) {
    if (pip != value) return false;
  }
  return true;
}

class InstallFlowTest : public FlowFixture {};

TEST_F(InstallFlowTest, ANewFlowChecksUntilTheFirstRunAndCanReadItsVersionFolders) {
  // The part from the tilde on belongs to the version folder's name, not to the version. The panel
  // shows 0.42.1, while the flow goes on using the full name as its current version.
  auto flow = Flow(std::optional<std::string>("0.42.1~2"));
  EXPECT_EQ(flow->State(), InstallState::Checking);
  EXPECT_EQ(flow->Title(), "GAME");
  EXPECT_EQ(flow->Message(), "Checking for an update…");
  EXPECT_TRUE(flow->Busy());
  EXPECT_EQ(flow->InstalledVersion(), "0.42.1");
  EXPECT_EQ(flow->PlayCaption(), "version 0.42.1");
  EXPECT_EQ(flow->LastCheckedText(), "Last checked: never");
  EXPECT_EQ(InstallFlow::VersionOf("0.42.1~2"), "0.42.1");
  EXPECT_EQ(InstallFlow::VersionOf("0.42.1"), "0.42.1");
  EXPECT_EQ(Flow(std::nullopt)->PlayCaption(), "after the install");
}

// With nothing installed, a found update is only offered: no update run starts until the primary
// button is pressed. With a version installed the same outcome starts the update at once, as the
// stopped-update test shows.
TEST_F(InstallFlowTest, AnUpdateFoundWithNothingInstalledWaitsForInstallAndCompletes) {
  auto flow = Flow(std::nullopt);
  engine_->Queue(Kind::Check, Answer(Outcome(InstallResult::UpdateAvailable, std::nullopt, "0.43.0")));
  Drain(flow->CheckAsync());
  EXPECT_EQ(flow->State(), InstallState::NotInstalled);
  EXPECT_EQ(flow->Title(), "INSTALL VELKORAND 0.43.0");
  EXPECT_EQ(flow->Message(), "Velkorand isn't installed yet.");
  EXPECT_EQ(flow->Mark(), 1);
  EXPECT_EQ(engine_->Runs(Kind::Update), 0);
  EXPECT_EQ(flow->UpdateLabel(), "Install");
  EXPECT_FALSE(flow->PrimaryIsCheck());
  EXPECT_TRUE(flow->ShowsPrimary());
  EXPECT_EQ(flow->RepairHold(), "Off until the game is installed.");
  EXPECT_EQ(flow->FootLine(), "");

  InstallOutcome installed = Outcome(InstallResult::Installed, "0.43.0", "0.43.0");
  // These become "1,234 chunks verified, 1 new chunk downloaded (1.5 KB)": the first number gets a
  // thousands separator, a single chunk takes the singular, and 1,500 bytes are shown in units of
  // 1,000.
  installed.Stats = updates::InstallStats{1234, 1, 1500};
  engine_->Queue(Kind::Update, Held(installed));
  base::Job install = flow->PrimaryAsync();
  // The clock may move only once the engine is holding. Advanced earlier, the 65 seconds could
  // fall before the run's start and be missing from its duration.
  DrainUntil([&] { return engine_->Holding() == 1; });
  EXPECT_EQ(flow->State(), InstallState::Working);
  EXPECT_EQ(flow->Title(), "INSTALLING 0.43.0");
  EXPECT_EQ(flow->Message(), "");
  EXPECT_TRUE(flow->Busy());
  EXPECT_EQ(flow->RepairHold(), "Off while the launcher checks or downloads.");
  // Only the monotonic clock moves, so the run took 1 m 5 s while the completion time stays at the
  // wall clock's 08:30:45. This shows that durations don't come from the wall clock.
  steady_.Advance(65s);
  engine_->Release();
  Drain(install);

  EXPECT_EQ(flow->State(), InstallState::UpToDate);
  EXPECT_TRUE(flow->Completed());
  EXPECT_EQ(flow->Title(), "VELKORAND 0.43.0");
  const std::string line = "Install completed at 08:30:45 in 1 m 5 s: 1,234 chunks verified, 1 new chunk downloaded (1.5 KB).";
  EXPECT_EQ(flow->Message(), line);
  EXPECT_EQ(flow->CompletedLine(), line);
  EXPECT_EQ(flow->FootLine(), "Game 0.43.0 up to date · checked 08:30 · 1 new chunk (1.5 KB)");
  EXPECT_EQ(flow->LastCheckedText(), "Last checked: 2027-01-15 08:30:45+00:00");
  EXPECT_TRUE(flow->ShowsProgress());
  EXPECT_FALSE(flow->ShowsBytes());
  EXPECT_TRUE(AllPips(flow->Pips(), 1.0F));
  EXPECT_TRUE(AllPips(flow->VerifyPips(), 1.0F));
  EXPECT_FALSE(flow->Busy());
  EXPECT_EQ(flow->PlayCaption(), "version 0.43.0");
  // Staging follows a passed check even when the game itself isn't installed, and it follows the
  // install as well.
  EXPECT_EQ(engine_->Stagings(), 2) << "the passed check and the install each stage the launcher build";
  ASSERT_EQ(ends_.size(), 2u);
  EXPECT_EQ(ends_[0].Run, updates::RunKind::Check);
  // The engine ran Kind::Update, yet the end is reported as Install because no version was there
  // before.
  EXPECT_EQ(ends_[1].Run, updates::RunKind::Install);
  EXPECT_EQ(ends_[1].Took, 65s);
  EXPECT_EQ(ends_[1].Outcome, installed);
}

TEST_F(InstallFlowTest, AStoppedUpdateHoldsTheNextFoundUpdateUntilTheUserAsks) {
  auto flow = Flow();
  engine_->Queue(Kind::Check, Answer(Outcome(InstallResult::UpdateAvailable, "0.42.1", "0.43.0")));
  // No outcome is needed, since Cancel() ends this step.
  engine_->Queue(Kind::Update, Held());
  // One job covers the check and the update it starts, so draining it after the cancel waits for
  // both to end.
  base::Job check = flow->CheckAsync();
  DrainUntil([&] { return engine_->Holding() == 1; });
  EXPECT_EQ(flow->Title(), "UPDATING TO 0.43.0") << "an update found with a version installed starts at once";
  flow->Cancel();
  Drain(check);
  EXPECT_EQ(flow->State(), InstallState::Cancelled);
  EXPECT_EQ(flow->Title(), "STOPPED");
  EXPECT_EQ(flow->Message(), std::string("Stopped. What was downloaded is kept for the next try.") + kInstalledWords);
  EXPECT_EQ(flow->UpdateLabel(), "Update");
  EXPECT_FALSE(flow->PrimaryIsCheck());
  ASSERT_EQ(ends_.size(), 2u);
  EXPECT_EQ(ends_[1].Run, updates::RunKind::Update);
  // A stopped run hands over no outcome. Its facts are the default ones because the scripted step
  // gathered none before the stop.
  EXPECT_EQ(ends_[1].Outcome, std::nullopt);
  EXPECT_EQ(ends_[1].Facts, updates::RunFacts{});

  // After the game, the check keeps the hold: the update waits for the button.
  engine_->Queue(Kind::Check, Answer(Outcome(InstallResult::UpdateAvailable, "0.42.1", "0.43.0")));
  // No update step is queued for this check. The hold from the stop is still on, so the run count
  // below stays at 1 and the panel offers the update instead.
  Drain(flow->CheckAfterGameAsync());
  EXPECT_EQ(flow->State(), InstallState::UpdateAvailable);
  EXPECT_EQ(flow->Title(), "UPDATE 0.43.0 AVAILABLE");
  EXPECT_EQ(flow->Message(), std::string("The chunks already installed are reused; only the rest downloads.") + kInstalledWords);
  EXPECT_EQ(engine_->Runs(Kind::Update), 1);

  // Checking by hand lifts it.
  engine_->Queue(Kind::Check, Answer(Outcome(InstallResult::UpdateAvailable, "0.42.1", "0.43.0")));
  // Queued before the check starts, because the check goes on to this update by itself once the
  // hold is lifted.
  engine_->Queue(Kind::Update, Answer(Outcome(InstallResult::Installed, "0.43.0", "0.43.0")));
  Drain(flow->CheckForUpdatesAsync());
  EXPECT_EQ(engine_->Runs(Kind::Update), 2);
  EXPECT_EQ(flow->State(), InstallState::UpToDate);
  EXPECT_EQ(flow->Message(), "Up to date.");
  EXPECT_FALSE(flow->Completed()) << "no stats, no completed line";
}

// A refused request comes back as a job that is already done, so it can be tested without playing
// the UI thread. It isn't kept for later either: after the first run ends, the engine has seen no
// update and no repair.
TEST_F(InstallFlowTest, ARunWhileOneIsUnderWayIsRefused) {
  auto flow = Flow();
  engine_->Queue(Kind::Check, Held(Outcome(InstallResult::UpToDate, "0.42.1", "0.42.1")));
  base::Job first = flow->CheckAsync();
  DrainUntil([&] { return engine_->Holding() == 1; });
  EXPECT_TRUE(flow->RunAsync(RunRequest::Update).Done());
  EXPECT_TRUE(flow->RepairAsync().Done());
  EXPECT_TRUE(flow->CheckForUpdatesAsync().Done());
  engine_->Release();
  Drain(first);
  EXPECT_EQ(engine_->Runs(Kind::Update), 0);
  EXPECT_EQ(engine_->Runs(Kind::Repair), 0);
  // Without install stats the foot line leaves out the part about new chunks.
  EXPECT_EQ(flow->FootLine(), "Game 0.42.1 up to date · checked 08:30");
}

// The window closes while a check runs: its end can no longer reach the UI, and the flow lets the
// run end quietly instead of reporting the dropped step as a failure.
TEST_F(InstallFlowTest, ARunEndingAfterTheWindowClosedEndsQuietly) {
  // The fault handler can be called from the worker thread, so the list it fills needs a lock.
  std::mutex mutex;
  std::vector<std::string> faults;
  // The handler holds references to this test's locals. It has to be taken off before they go out
  // of scope, and only after the run has ended, so that a late fault is still recorded.
  base::SetFaultHandler([&](std::string_view where, std::exception_ptr) {
    std::lock_guard lock(mutex);
    faults.emplace_back(where);
  });
  auto flow = Flow();
  engine_->Queue(Kind::Check, Held(Outcome(InstallResult::UpToDate, "0.42.1", "0.42.1")));
  base::Job run = flow->CheckAsync();
  DrainUntil([&] { return engine_->Holding() == 1; });
  // The order matters: the stop is asked for while the UI still takes work, then the UI closes,
  // and only then is the engine released. The run's end therefore meets a closed invoker.
  std::shared_future<bool> stopped = flow->StopAllAsync();
  ui_->Close();
  engine_->Release();
  // Drain() can't be used here because it relies on the UI queue, which is closed. The job and the
  // stop future still have to finish, or shutting down would hang.
  EXPECT_TRUE(run.WaitFor(std::chrono::seconds(10)));
  EXPECT_EQ(stopped.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  base::SetFaultHandler({});
  std::lock_guard lock(mutex);
  // The message is evaluated only when the expectation fails, so front() isn't called on an empty
  // list.
  EXPECT_TRUE(faults.empty()) << faults.front();
}

// A finished repair goes on to a check in the same job. The repair's sentence is kept and put
// before the check's own, as in "Repaired: 1 damaged file was downloaded again. Up to date."
TEST_F(InstallFlowTest, RepairsEndInACheckThatCarriesTheirSentence) {
  InstallOutcome verified = Outcome(InstallResult::Verified, "0.43.0", "0.43.0");
  // The repaired copy sits in a new folder, 0.43.0~1, while the version stays 0.43.0.
  InstallOutcome repairedOne = Outcome(InstallResult::Repaired, "0.43.0~1", "0.43.0");
  repairedOne.Damaged = std::vector<std::string>{"Velkorand.pck"};
  // Copied from the case before, so only the number of damaged files differs. This tests the
  // singular and plural wording.
  InstallOutcome repairedTwo = repairedOne;
  repairedTwo.Damaged = std::vector<std::string>{"Velkorand.pck", "data/libgame.so"};
  const struct {
    InstallOutcome repair;
    InstallState state;
    std::string message;
  } cases[] = {
      {verified, InstallState::UpToDate, "Every file checked: all as published. Up to date."},
      {repairedOne, InstallState::UpToDate, "Repaired: 1 damaged file was downloaded again. Up to date."},
      {repairedTwo, InstallState::UpToDate, "Repaired: 2 damaged files were downloaded again. Up to date."},
  };
  for (const auto& c : cases) {
    auto flow = Flow(std::optional<std::string>("0.43.0"));
    engine_->Queue(Kind::Repair, Answer(c.repair));
    // The check names the folder the repair left current, so the two scripted runs agree. It is
    // queued up front because RepairAsync() starts it without coming back to the test.
    engine_->Queue(Kind::Check, Answer(Outcome(InstallResult::UpToDate, c.repair.Current, "0.43.0")));
    Drain(flow->RepairAsync());
    EXPECT_EQ(flow->State(), c.state) << c.message;
    EXPECT_EQ(flow->Message(), c.message);
    EXPECT_FALSE(flow->Busy());
  }
  // The engine is shared by the flows of the three cases, so the count is the total: one check for
  // each repair.
  EXPECT_EQ(engine_->Runs(Kind::Check), 3);
}

// Damage found by a failed repair outlasts a later check that passes, because that check alone
// doesn't show the files were mended. Only a repair that ends well clears it.
TEST_F(InstallFlowTest, AFailedRepairShowsWhatIsDamagedAndAGoodRepairLetsGoOfIt) {
  auto flow = Flow(std::optional<std::string>("0.43.0"));
  InstallOutcome failed = Outcome(InstallResult::Failed, "0.43.0", "0.43.0");
  failed.Reason = "a chunk didn't match its signed hash";
  failed.Damaged = std::vector<std::string>{"Velkorand.pck", "data/libgame.so"};
  engine_->Queue(Kind::Repair, Answer(failed));
  // No check is queued, because a failed repair doesn't go on to one. The single entry in ends_
  // below confirms it.
  Drain(flow->RepairAsync());
  EXPECT_EQ(flow->State(), InstallState::Failed);
  EXPECT_EQ(flow->Title(), "REPAIR FAILED");
  EXPECT_TRUE(flow->Danger());
  EXPECT_EQ(flow->Message(),
            "The repair failed (a chunk didn't match its signed hash). 2 files are damaged. Nothing was switched. "
            "Version 0.43.0 is installed and can still be started.");
  EXPECT_TRUE(flow->ShowsFailedPips());
  EXPECT_EQ(flow->UpdateLabel(), "Check again");
  ASSERT_EQ(ends_.size(), 1u);
  // The handed-over end says that damage is still held, so its receiver doesn't have to work that
  // out from the outcome.
  EXPECT_TRUE(ends_[0].DamageHeld);

  engine_->Queue(Kind::Check, Answer(Outcome(InstallResult::UpToDate, "0.43.0", "0.43.0")));
  Drain(flow->CheckAsync());
  // The engine answered UpToDate, but the held damage decides the panel's state.
  EXPECT_EQ(flow->State(), InstallState::Damaged);
  EXPECT_EQ(flow->Title(), "DAMAGED");

  engine_->Queue(Kind::Repair, Answer(Outcome(InstallResult::Verified, "0.43.0", "0.43.0")));
  engine_->Queue(Kind::Check, Answer(Outcome(InstallResult::UpToDate, "0.43.0", "0.43.0")));
  Drain(flow->RepairAsync());
  EXPECT_EQ(flow->State(), InstallState::UpToDate);
  // The last end belongs to the check that followed the good repair. By then the damage has been
  // let go.
  EXPECT_FALSE(ends_.back().DamageHeld);
}

// The halt arrives while the repair can no longer be stopped, so the repair still ends as
// Verified. Normally that would start a check, but a halted flow refuses new runs, so it has to
// settle into a state that isn't busy.
TEST_F(InstallFlowTest, AHaltRacingAFinishingRepairSettlesInsteadOfCheckingForEver) {
  auto flow = Flow();
  Step repair = Held(Outcome(InstallResult::Verified, "0.42.1", "0.42.1"));
  repair.HonoursStop = false;  // the repair was already past its last stop point
  engine_->Queue(Kind::Repair, repair);
  bool stopped = false;
  // Called within HaltAsync() itself: the flag is tested right after the call, before the UI queue
  // is played.
  flow->SetStopOnHalt([&] { stopped = true; });
  base::Job repairing = flow->RepairAsync();
  DrainUntil([&] { return engine_->Holding() == 1; });
  EXPECT_TRUE(flow->Repairing());
  EXPECT_EQ(flow->Title(), "REPAIRING 0.42.1");

  base::Job halt = flow->HaltAsync();
  EXPECT_TRUE(stopped);
  // The repair ignores the stop, so the halt can't finish until the engine is let go.
  engine_->Release();
  Drain(halt);
  Drain(repairing);
  EXPECT_EQ(engine_->Runs(Kind::Check), 0);
  // The state is Cancelled although the repair succeeded, because its follow-up check was dropped.
  // The repair's sentence is still shown, without "Up to date.", which only a check can add.
  EXPECT_EQ(flow->State(), InstallState::Cancelled);
  EXPECT_EQ(flow->Message(), "Every file checked: all as published.");
  EXPECT_FALSE(flow->Busy());

  // A halt is lasting: checks, other runs and restarts all come back as finished jobs without
  // reaching the engine.
  EXPECT_TRUE(flow->RunAsync(RunRequest::Check).Done());
  EXPECT_TRUE(flow->CheckAsync().Done());
  EXPECT_TRUE(flow->RestartAsync([] { return packaging::RestartResult{}; }).Done());
  EXPECT_EQ(engine_->Runs(Kind::Check), 0);
  EXPECT_FALSE(flow->CanRepair());
  EXPECT_FALSE(flow->CanCheckForUpdates());
  EXPECT_TRUE(flow->Halted());
  // The uninstall is the reason given for the hold, even though no run is under way.
  EXPECT_EQ(flow->RepairHold(), "Off: the launcher is being uninstalled.");
}

TEST_F(InstallFlowTest, OutcomesBecomeTheirPanelStates) {
  InstallOutcome tampering = Outcome(InstallResult::Refused, "0.42.1");
  tampering.Reason = "no signature by a trusted key";
  tampering.PossibleTampering = true;
  // Differs from the tampering case only in the flag, so the flag alone chooses between the two
  // panels.
  InstallOutcome refused = tampering;
  refused.PossibleTampering = false;
  InstallOutcome tooOld = Outcome(InstallResult::LauncherTooOld, "0.42.1", "0.43.0");
  // Reasons are written without a capital or a full stop. Here the reason becomes a sentence of
  // its own, "Launcher build 40 or later is needed."; for a failure it is placed in brackets
  // inside a longer sentence.
  tooOld.Reason = "launcher build 40 or later is needed";
  InstallOutcome noBuild = Outcome(InstallResult::NoBuildForPlatform, "0.42.1", "0.43.0");
  noBuild.Reason = "the release has no build for linux-arm64";
  InstallOutcome failed = Outcome(InstallResult::Failed, "0.42.1");
  failed.Reason = "the disk is full";
  // An offline outcome that lists damaged files gives the Damaged panel, not Offline. Its message
  // also leaves out the words about the version still being startable.
  InstallOutcome damaged = Outcome(InstallResult::Offline, "0.42.1", "0.42.1");
  damaged.Reason = "the connection was refused";
  damaged.Damaged = std::vector<std::string>{"Velkorand.pck"};
  // The same outcome without the damage list, which gives the plain Offline panel.
  InstallOutcome offline = damaged;
  offline.Damaged.reset();
  // A std::string is needed because a literal and a const char* can't be joined with +.
  const std::string words = kInstalledWords;
  const struct {
    InstallOutcome outcome;
    InstallState state;
    std::string title;
    std::string message;
  } cases[] = {
      {tampering, InstallState::Tampering, "POSSIBLE TAMPERING",
       "The update was refused (no signature by a trusted key), which can mean someone tampered with it. Nothing was "
       "installed." + words},
      {refused, InstallState::Refused, "UPDATE REFUSED",
       "The update was refused (no signature by a trusted key). Nothing was installed." + words},
      {tooOld, InstallState::LauncherTooOld, "LAUNCHER UPDATE NEEDED", "Launcher build 40 or later is needed." + words},
      {noBuild, InstallState::NoBuild, "NO BUILD FOR THIS COMPUTER", "The release has no build for linux-arm64." + words},
      {failed, InstallState::Failed, "UPDATE FAILED", "The update failed (the disk is full). Nothing was switched." + words},
      {offline, InstallState::Offline, "OFFLINE", "Couldn't reach the downloads server (the connection was refused)." + words},
      {damaged, InstallState::Damaged, "DAMAGED",
       "1 file of version 0.42.1 is damaged and can't be downloaded again while the downloads server can't be reached "
       "(the connection was refused)."},
      {Outcome(InstallResult::NoChannel, "0.42.1"), InstallState::NoDownloadToken, "PICK A CHANNEL",
       "No channel is selected. Pick one in Settings to download the game." + words},
      {Outcome(InstallResult::ChannelReselected, "0.42.1"), InstallState::NoDownloadToken, "CHANNELS CHANGED",
       "The downloads server refused this channel, so your channels were read again. The channel now selected is "
       "checked next." + words},
  };
  for (const auto& c : cases) {
    // A new flow for each case keeps the state of one outcome from leaking into the next. The
    // engine is shared, so the staging count after the loop covers all of them.
    auto flow = Flow();
    engine_->Queue(Kind::Check, Answer(c.outcome));
    Drain(flow->CheckAsync());
    EXPECT_EQ(flow->State(), c.state) << c.title;
    EXPECT_EQ(flow->Title(), c.title);
    EXPECT_EQ(flow->Message(), c.message);
    EXPECT_FALSE(flow->Busy());
  }
  EXPECT_EQ(engine_->Stagings(), 0) << "only a passed check stages the launcher";
}

// NeedsCredential alone doesn't say why the token is missing; the flow asks the problem function
// for that. The kind chooses state and title. The problem's own text is shown for Unreachable and
// Refused but not for Banned, where the "ignored" text has to stay out of the message.
TEST_F(InstallFlowTest, ARefusedDownloadTokenShowsItsProblem) {
  const std::string words = kInstalledWords;
  const struct {
    std::optional<DownloadTokenProblem> problem;
    InstallState state;
    std::string title;
    std::string message;
  } cases[] = {
      {DownloadTokenProblem{TokenProblem::SignedOut, ""}, InstallState::NoDownloadToken, "SIGN IN TO DOWNLOAD",
       "Sign in to download the game." + words},
      {DownloadTokenProblem{TokenProblem::Unreachable, "The account service didn't answer."}, InstallState::Offline,
       "OFFLINE", "Couldn't get a download token. The account service didn't answer." + words},
      {DownloadTokenProblem{TokenProblem::Banned, "ignored"}, InstallState::NoDownloadToken, "ACCOUNT BANNED",
       "This account is banned, so it can't download the game." + words},
      {DownloadTokenProblem{TokenProblem::RateLimited, ""}, InstallState::NoDownloadToken, "TOO MANY REQUESTS",
       "Too many download tokens were asked for this hour. Try again later." + words},
      {DownloadTokenProblem{TokenProblem::NotGranted, ""}, InstallState::NoDownloadToken, "CHANNEL NOT GRANTED",
       "This account isn't granted a channel from that downloads server. Check again once your channels change." +
           words},
      {DownloadTokenProblem{TokenProblem::Refused, "Code 7."}, InstallState::NoDownloadToken, "DOWNLOADS REFUSED",
       "The server refused a download token. Code 7." + words},
      {std::nullopt, InstallState::NoDownloadToken, "DOWNLOADS REFUSED",
       "The downloads server refused the download token twice. Check again, or sign out and sign in again." + words},
  };
  for (const auto& c : cases) {
    // The flow reads this member through the function the fixture gave it, so it has to be set
    // before the check ends. An empty value with NeedsCredential gives the message about a token
    // refused twice.
    problem_ = c.problem;
    auto flow = Flow();
    engine_->Queue(Kind::Check, Answer(Outcome(InstallResult::NeedsCredential, "0.42.1")));
    Drain(flow->CheckAsync());
    EXPECT_EQ(flow->State(), c.state) << c.title;
    EXPECT_EQ(flow->Title(), c.title);
    EXPECT_EQ(flow->Message(), c.message);
  }
  // A flow that hasn't run yet reports None; the last case also left problem_ empty.
  EXPECT_EQ(Flow()->TokenProblemKind(), TokenProblem::None);
}

TEST_F(InstallFlowTest, TheSignedOutPanelWaitsForTheRunAndStopsChecksAfterTheGame) {
  auto flow = Flow();
  engine_->Queue(Kind::Check, Held(Outcome(InstallResult::UpToDate, "0.42.1", "0.42.1")));
  base::Job check = flow->CheckAsync();
  DrainUntil([&] { return engine_->Holding() == 1; });
  // The call changes nothing while the check runs, so the run's result isn't overwritten by the
  // sign-in panel.
  flow->ShowSignedOut();
  EXPECT_EQ(flow->State(), InstallState::Checking) << "a run under way keeps its panel";
  engine_->Release();
  Drain(check);

  // Earlier runs have already raised change notices, so the test compares with this baseline.
  // Showing the panel raises one notice and showing it again raises none.
  const int before = changes_;
  flow->ShowSignedOut();
  EXPECT_EQ(flow->State(), InstallState::NoDownloadToken);
  EXPECT_EQ(flow->Title(), "SIGN IN TO DOWNLOAD");
  EXPECT_EQ(flow->Message(), std::string("Sign in to download the game.") + kInstalledWords);
  EXPECT_EQ(changes_, before + 1);
  flow->ShowSignedOut();
  EXPECT_EQ(changes_, before + 1) << "shown already";
  // With the sign-in panel up, the check after a game is refused, so the engine still counts only
  // the first check.
  EXPECT_TRUE(flow->CheckAfterGameAsync().Done());
  EXPECT_EQ(engine_->Runs(Kind::Check), 1);
}

TEST_F(InstallFlowTest, ProgressFillsTheDownloadThenTheVerifyPipsWithASpeed) {
  auto flow = Flow();
  // The update is held so that the test can play the engine's part and send reports at times it
  // chooses. The failing outcome is used only after the release, to see what a failure in the
  // verify phase leaves on the panel.
  Step update = Held(Outcome(InstallResult::Failed, "0.42.1", "0.43.0"));
  update.Outcome->Reason = "a file didn't match its signed hash";
  engine_->Queue(Kind::Update, update);
  base::Job run = flow->RunAsync(RunRequest::Update);
  DrainUntil([&] { return engine_->Holding() == 1; });
  const auto report = flow->Reporter();
  // Each report is applied before the next is sent. Sent together they would be coalesced, and the
  // speed would lose the samples it is worked out from.
  const auto apply = [&](InstallProgress progress) {
    report(progress);
    ui_->RunPending();
  };

  // The first sample, at 0 s with 0 bytes. A total of 0 means nothing has to be downloaded, which
  // is worded differently from an unknown total.
  apply({InstallPhase::Downloading, 0, 10, 0, {}, 0});
  EXPECT_EQ(flow->BytesText(), "Nothing to download");
  EXPECT_EQ(flow->SpeedText(), "") << "the first sample gives no speed";
  steady_.Advance(400ms);
  apply({InstallPhase::Downloading, 1, 10, 1000, {}, 3000});
  EXPECT_EQ(flow->SpeedText(), "") << "under half a second of samples";
  steady_.Advance(100ms);
  // At 0.5 s the samples span long enough for a speed: 1,500 bytes in 0.5 s is 3,000 bytes a
  // second, shown as 3.0 KB/s.
  apply({InstallPhase::Downloading, 2, 10, 1500, {}, 3000});
  EXPECT_EQ(flow->SpeedText(), "3.0 KB/s");
  EXPECT_EQ(flow->BytesText(), "1.5 KB of 3.0 KB");
  EXPECT_EQ(flow->DownloadBytesText(), "1.5 KB of 3.0 KB");
  // 1,500 of 3,000 bytes is half, which fills the first 24 of 48 pips: index 23 is the last full
  // one and 24 the first empty one.
  EXPECT_FLOAT_EQ(flow->Pips()[23], 1.0F);
  EXPECT_FLOAT_EQ(flow->Pips()[24], 0.0F);
  EXPECT_TRUE(flow->ShowsBytes());
  EXPECT_EQ(flow->Mark(), 1);
  // Only the last 4 s count, with one older sample as the base.
  steady_.Advance(5s);
  // Now at 5.5 s, the window reaches back to 1.5 s and the sample at 0.5 s serves as the base.
  // That gives 2,500 - 1,500 = 1,000 bytes over 5 s, or 200 B/s. Counting from the first sample
  // would give about 455 B/s.
  apply({InstallPhase::Downloading, 3, 10, 2500, {}, 3000});
  EXPECT_EQ(flow->SpeedText(), "200 B/s");

  // Verify progress comes from the first pair, 3 of 12, since the byte total is -1. The last
  // download report stood at 2,500 of 3,000, yet the download is shown as complete because
  // verifying starts only after it.
  apply({InstallPhase::Verifying, 3, 12, 0, {}, -1});
  EXPECT_TRUE(flow->Verifying());
  EXPECT_EQ(flow->Title(), "CHECKING FILES");
  EXPECT_EQ(flow->Mark(), 2);
  EXPECT_EQ(flow->SpeedText(), "");
  EXPECT_EQ(flow->BytesText(), "3 B of 12 B checked");
  EXPECT_EQ(flow->VerifyBytesText(), "3 B of 12 B checked");
  EXPECT_EQ(flow->DownloadBytesText(), "3.0 KB of 3.0 KB") << "a finished download counts as complete";
  EXPECT_TRUE(AllPips(flow->DownloadPips(), 1.0F));
  // 3 of 12 is a quarter, so 12 of the 48 verify pips are full.
  EXPECT_FLOAT_EQ(flow->VerifyPips()[11], 1.0F);
  EXPECT_FLOAT_EQ(flow->VerifyPips()[12], 0.0F);

  engine_->Release();
  Drain(run);
  EXPECT_EQ(flow->State(), InstallState::Failed);
  // The phase reached when the run failed decides which bar shows the failure. The verify pips go
  // back to empty, while the finished download keeps its full ones.
  EXPECT_TRUE(flow->VerifyFailed());
  EXPECT_FALSE(flow->DownloadFailed());
  EXPECT_TRUE(AllPips(flow->VerifyPips(), 0.0F));
  EXPECT_TRUE(AllPips(flow->DownloadPips(), 1.0F));
  EXPECT_EQ(flow->VerifyBytesText(), "");
  EXPECT_EQ(flow->UpdateLabel(), "Try again");
  // A failed update leaves the primary button starting the update again, unlike the failed repair,
  // where it reads "Check again".
  EXPECT_FALSE(flow->PrimaryIsCheck());
  EXPECT_EQ(flow->BytesText(), "");

  // Reports after the run are not shown.
  apply({InstallPhase::Downloading, 9, 10, 2900, {}, 3000});
  EXPECT_EQ(flow->BytesText(), "");
}

TEST_F(InstallFlowTest, AnEngineFailureIsAFailedRunAndAFailingHandoffIsSwallowed) {
  auto flow = Flow(std::optional<std::string>("0.42.1~2"));
  // The handoff comes after the run's work is done, so an exception from it must not change the
  // run's result or keep its job from ending.
  flow->SetHandoff([](const updates::RunEnd&) { throw std::runtime_error("the reports are broken"); });
  Step update;
  // The text of the engine's failure is used as the reason in the message, in the same way as the
  // reason of a Failed outcome.
  update.Failure = "the disk is on fire";
  engine_->Queue(Kind::Update, update);
  Drain(flow->RunAsync(RunRequest::Update));
  EXPECT_EQ(flow->State(), InstallState::Failed);
  EXPECT_EQ(flow->Message(),
            "The update failed (the disk is on fire). Nothing was switched. Version 0.42.1 is installed and can still be "
            "started.");
  // The failure leaves the current folder as it was, with its suffix, while the message names only
  // the version.
  EXPECT_EQ(flow->Current(), "0.42.1~2");
  // No verify report arrived before the failure, so it counts against the download.
  EXPECT_TRUE(flow->DownloadFailed());
  EXPECT_TRUE(AllPips(flow->DownloadPips(), 0.0F));
}

TEST_F(InstallFlowTest, ALauncherBuildDownloadingInsideAnUpdateIsOfferedForTheRestart) {
  auto flow = Flow();
  InstallOutcome tooOld = Outcome(InstallResult::LauncherTooOld, "0.42.1", "0.43.0");
  tooOld.Reason = "launcher build 40 is needed";
  // The build was staged during the update run itself, so the outcome names it and no separate
  // staging has to announce it.
  tooOld.LauncherStaged = 40;
  engine_->Queue(Kind::Update, Held(tooOld));
  base::Job run = flow->RunAsync(RunRequest::Update);
  DrainUntil([&] { return engine_->Holding() == 1; });
  // A report in the Launcher phase switches the panel to LauncherTooOld while the run is still
  // busy. The report's text becomes the message, with a capital and a full stop added.
  flow->Reporter()(InstallProgress{InstallPhase::Launcher, 5, 10, 5, std::string("launcher build 40 is downloading"), 10});
  ui_->RunPending();
  EXPECT_EQ(flow->State(), InstallState::LauncherTooOld);
  EXPECT_TRUE(flow->LauncherDownloading());
  EXPECT_TRUE(flow->Busy());
  EXPECT_EQ(flow->UpdateLabel(), "Downloading update");
  EXPECT_TRUE(flow->ShowsPrimary());
  EXPECT_FALSE(flow->PrimaryIsCheck());
  EXPECT_EQ(flow->Message(), std::string("Launcher build 40 is downloading.") + kInstalledWords);
  EXPECT_EQ(flow->BytesText(), "5 B of 10 B");
  EXPECT_TRUE(flow->ShowsProgress());

  engine_->Release();
  Drain(run);
  EXPECT_FALSE(flow->Busy());
  EXPECT_EQ(flow->StagedBuild(), 40);
  EXPECT_TRUE(flow->ShowsRestart());
  EXPECT_EQ(flow->RestartLine(), "") << "the outcome itself announced the build";
  // Two questions with separate answers: the button is hidden because the restart takes its place,
  // but if it were shown it would check, since trying the update again with this launcher can't
  // succeed.
  EXPECT_FALSE(flow->ShowsPrimary()) << "the restart is the way on";
  EXPECT_TRUE(flow->PrimaryIsCheck());
  EXPECT_EQ(flow->UpdateLabel(), "Check again");
  EXPECT_EQ(flow->RepairHold(), "Off until the launcher is updated.");
  // The hold isn't only shown: the repair is refused and the engine never sees it.
  EXPECT_TRUE(flow->RepairAsync().Done());
  EXPECT_EQ(engine_->Runs(Kind::Repair), 0);

  // The function is asked anew at each query, so setting it takes effect on an idle flow. A
  // running game rules out the restart, the primary button comes back in its place, and the game
  // becomes the reason for the repair hold.
  bool running = true;
  flow->SetGameRunning([&] { return running; });
  EXPECT_FALSE(flow->CanRestartToUpdate());
  EXPECT_TRUE(flow->ShowsPrimary());
  EXPECT_EQ(flow->RepairHold(), "Off while the game runs.");
}

TEST_F(InstallFlowTest, ARestartThatStaysOpenGivesTheButtonBackWithItsReason) {
  auto flow = Flow();
  engine_->SetStaging({updates::LauncherStageResult::Staged, 41, std::nullopt});
  engine_->Queue(Kind::Check, Answer(Outcome(InstallResult::UpToDate, "0.42.1", "0.42.1")));
  // The check's job also covers the staging that follows it, so the staged build can be read once
  // the job is done.
  Drain(flow->CheckAsync());
  EXPECT_EQ(flow->StagedBuild(), 41);
  EXPECT_TRUE(flow->ShowsRestart());
  EXPECT_EQ(flow->RestartLine(), "Restart to update starts launcher build 41.");
  // A problem takes the place of the line that offers the restart; the two aren't shown together.
  flow->SetStartProblem("The launcher can't be written.");
  EXPECT_EQ(flow->RestartProblem(), "The launcher can't be written.");
  EXPECT_EQ(flow->RestartLine(), "");
  flow->SetStartProblem("");

  // The counter proves that the callback ran. Without it, the expectation inside the callback
  // could be skipped unnoticed.
  int restarts = 0;
  Drain(flow->RestartAsync([&] {
    ++restarts;
    EXPECT_FALSE(flow->ShowsRestart()) << "a restart under way hides the button";
    return packaging::RestartResult{packaging::RestartOutcome::StayedOpen, "no launcher directory"};
  }));
  EXPECT_EQ(restarts, 1);
  EXPECT_EQ(flow->RestartProblem(),
            "Couldn't restart to update (no launcher directory). Launcher build 41 is used from the launcher's next "
            "start.");
  // The launcher stayed open, so the button and the checks come back and the user can try again.
  EXPECT_TRUE(flow->ShowsRestart());
  EXPECT_TRUE(flow->CanCheckForUpdates());

  // Without the single-instance lock back, no build is staged again in this run of the launcher.
  Drain(flow->RestartAsync(
      [] { return packaging::RestartResult{packaging::RestartOutcome::StayedOpenUnlocked, "the lock is held"}; }));
  engine_->Queue(Kind::Check, Answer(Outcome(InstallResult::UpToDate, "0.42.1", "0.42.1")));
  Drain(flow->CheckAsync());
  // Only the first check staged a build. The second passed too, but after StayedOpenUnlocked
  // staging stays off, while the build staged earlier is still offered.
  EXPECT_EQ(engine_->Stagings(), 1);
  EXPECT_EQ(flow->RestartLine(), "Restart to update starts launcher build 41.") << "a new run clears the problem";
}

TEST_F(InstallFlowTest, ARestartStopsStagingUnderWayAndStagesAgainWhenItStaysOpen) {
  auto flow = Flow();
  engine_->SetStaging({updates::LauncherStageResult::Staged, 41, std::nullopt});
  engine_->Queue(Kind::Check, Answer(Outcome(InstallResult::UpToDate, "0.42.1", "0.42.1")));
  Drain(flow->CheckAsync());
  ASSERT_TRUE(flow->ShowsRestart());

  // A later check's staging is still under way when the restart is asked for.
  engine_->HoldStaging(true);
  engine_->Queue(Kind::Check, Answer(Outcome(InstallResult::UpToDate, "0.42.1", "0.42.1")));
  base::Job check = flow->CheckAsync();
  // The restart has to meet staging in progress, so the test waits until the engine reports it as
  // held.
  DrainUntil([&] { return engine_->StagingsHolding() == 1; });
  ASSERT_TRUE(flow->ShowsRestart());
  bool stagingStopped = false;
  base::Job restart = flow->RestartAsync([&] {
    // Read inside the callback, before anything is restarted: by then the interrupted staging has
    // to be gone, so that two of them can't work on the launcher build at once.
    stagingStopped = engine_->StagingsHolding() == 0;
    // The hold is lifted here so that the staging started again after the failed restart can run
    // to its end.
    engine_->HoldStaging(false);
    return packaging::RestartResult{packaging::RestartOutcome::StayedOpen, "the program can't be started"};
  });
  Drain(restart);
  Drain(check);
  EXPECT_TRUE(stagingStopped) << "the restart waits for staging to stop first";
  // One staging for the first check, one for the second, which the restart stopped, and one to
  // make up for the stopped one.
  EXPECT_EQ(engine_->Stagings(), 3) << "staging starts again after a restart that stayed open";
  EXPECT_EQ(flow->StagedBuild(), 41);
  EXPECT_TRUE(flow->ShowsRestart());

  // Stopping says whether staging was under way.
  engine_->HoldStaging(true);
  engine_->Queue(Kind::Check, Answer(Outcome(InstallResult::UpToDate, "0.42.1", "0.42.1")));
  base::Job again = flow->CheckAsync();
  // Asking for the stop any earlier could find no staging under way, and the future would then
  // give false, as it does for the busy update in the reports test.
  DrainUntil([&] { return engine_->StagingsHolding() == 1; });
  const std::shared_future<bool> stopped = flow->StopAllAsync();
  DrainUntil([&] { return stopped.wait_for(0s) == std::future_status::ready; });
  EXPECT_TRUE(stopped.get());
  Drain(again);
  // The interrupted staging doesn't withdraw build 41, which was already staged and can still be
  // restarted into.
  EXPECT_EQ(flow->StagedBuild(), 41) << "a failed staging changes nothing visible";

  // A restart that starts the staged build keeps the panel waiting for the shutdown.
  Drain(flow->RestartAsync([] { return packaging::RestartResult{packaging::RestartOutcome::Started, ""}; }));
  // Started is final for this flow: the restart isn't offered again and new checks are refused, so
  // no work begins while the launcher is about to close.
  EXPECT_FALSE(flow->ShowsRestart());
  EXPECT_FALSE(flow->CanCheckForUpdates());
  EXPECT_TRUE(flow->CheckAsync().Done());
}

TEST_F(InstallFlowTest, AWithdrawnLauncherBuildIsNoLongerOffered) {
  auto flow = Flow();
  engine_->SetStaging({updates::LauncherStageResult::Staged, 41, std::nullopt});
  engine_->Queue(Kind::Check, Answer(Outcome(InstallResult::UpToDate, "0.42.1", "0.42.1")));
  Drain(flow->CheckAsync());
  ASSERT_EQ(flow->StagedBuild(), 41);

  // The next staging answers None and names no build, and the engine's taken answer holds 40, not
  // the 41 offered so far. After the second check the flow has to forget 41, or the panel would go
  // on offering a restart into it.
  engine_->SetStaging({updates::LauncherStageResult::None, std::nullopt, std::nullopt});
  engine_->SetTaken({true, 40});
  engine_->Queue(Kind::Check, Answer(Outcome(InstallResult::UpToDate, "0.42.1", "0.42.1")));
  Drain(flow->CheckAsync());
  // Unlike a staging that was stopped, one that completes with None does clear the offered build.
  EXPECT_EQ(flow->StagedBuild(), std::nullopt);
  EXPECT_FALSE(flow->ShowsRestart());
}

}  // namespace
}  // namespace velkorand::launcher::core::install::testing
