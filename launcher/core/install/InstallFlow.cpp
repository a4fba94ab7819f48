/*
 * Runs checks, updates, repairs and launcher staging on workers and turns their results into the
 * panel's state and texts. StartRun resets the shown state, Perform calls the engine on the
 * worker, and EndRun applies the result on the UI thread and may start a follow-up. The run state
 * has no lock, so its methods belong on the UI thread; the progress mailbox and the game-running
 * function have mutexes of their own. One run is under way at a time, and a run's job also waits
 * for its follow-up's.
 */
#include "launcher/core/install/InstallFlow.h"

#include <fmt/format.h>

#include <exception>
#include <new>
#include <utility>

#include "launcher/core/base/Cancelled.h"
#include "launcher/core/base/Faults.h"
#include "launcher/core/base/WorkGroup.h"
#include "launcher/core/install/InstallTexts.h"
#include "launcher/core/install/RunUnansweredException.h"
#include "launcher/core/updates/InstallStoppedException.h"

namespace velkorand::launcher::core::install {

using updates::DownloadTokenProblem;
using updates::InstallOutcome;
using updates::InstallPhase;
using updates::InstallProgress;
using updates::InstallResult;
using updates::LauncherOutcome;
using updates::LauncherStageResult;
using updates::TokenProblem;

// Reports waiting for the UI thread: the latest report of a phase replaces the one before it, a
// report of another phase queues behind it, and at most one drain is posted at a time, so the UI
// queue stays short however fast the engine reports.
struct InstallFlow::Mailbox {
  // Guards the two fields below, which the engine's thread fills and the UI thread empties.
  std::mutex mutex;
  std::vector<InstallProgress> queue;
  // Set and cleared under the same lock as the queue, so a report either joins the batch a pending
  // drain will take or posts a drain itself.
  bool posted = false;
};

// How Perform tells EndRun what happened: an outcome for a run that ended or failed, no outcome
// for a stopped one. The facts are separate because a stopped run can still have some.
struct InstallFlow::RunResult {
  std::optional<InstallOutcome> outcome;
  std::optional<updates::RunFacts> facts;
  bool unanswered = false;
};

namespace {

constexpr const char* kWhere = "install flow";

// Waits for a step handed to the UI thread. False when the UI's invoker dropped it unrun: the
// window has closed, so there is nothing left to apply and nothing gone wrong to report.
bool RanOnUi(std::future<void> step) {
  // Shared, so this thread keeps the step's state, and with it the failure it holds, until it has
  // read that failure: a plain future's get lets go of the state while its failure is still being
  // handled here, and the UI thread that broke the promise may then free it under us.
  const std::shared_future<void> held = step.share();
  try {
    // A step that threw rethrows here, on the worker, whose own catch then passes the failure to
    // the waiters.
    held.get();
    return true;
  } catch (const std::future_error& error) {
    if (error.code() == std::future_errc::broken_promise) return false;
    throw;
  }
}

// A worker of the flow's own, on the current work group: nothing it throws may escape the thread.
void StartWorker(std::function<void()> body) {
  // The group's stop token is left unused: the flow stops its work through runStop_ and
  // stagingStop_, and the bodies must still get to fulfil their promises.
  base::WorkGroup::Current().Start(kWhere, [body = std::move(body)](const std::stop_token&) {
    base::RunReportingFaults(kWhere, body);
  });
}

// Hands a worker's failure to the run's waiters. It is handed over only once the catch that took it
// has ended, and moved, so the worker keeps no reference to it: the waiter that frees it is then
// the only thread left touching it.
template <typename T>
void Fail(std::promise<T>& done, std::exception_ptr failure) {
  // Empty when the body ended without a failure; its promise is then already fulfilled, or kept
  // open on purpose for an unanswered run, and must not be set here.
  if (!failure) return;
  base::ReportFault(kWhere, failure);
  done.set_exception(std::move(failure));
}

// Waits for a job whose own failure was reported where it happened.
void AwaitQuietly(const base::Job& job) {
  try {
    job.Wait();
  } catch (...) {
  }
}

// Files(1, true) gives "1 damaged file" and Files(3) gives "3 files".
std::string Files(std::int64_t n, bool damaged = false) {
  return fmt::format("{} {}file{}", n, damaged ? "damaged " : "", n == 1 ? "" : "s");
}

std::string Chunks(std::int64_t n) { return InstallTexts::Grouped(n) + (n == 1 ? " chunk" : " chunks"); }

// "yyyy-MM-dd HH:mm:ssK", "HH:mm:ss" or "HH:mm" of a moment in this machine's time zone.
std::string LocalText(const base::OffsetDateTime& moment, bool date, bool seconds, bool offset) {
  // Only the instant is taken from the moment; its own offset is replaced by this machine's.
  const base::OffsetDateTime local = base::OffsetDateTime::InLocalZone(moment.Utc);
  const auto time = std::chrono::floor<std::chrono::seconds>(local.Local());
  // The floor to whole days splits the local time into a calendar date and the time left since
  // midnight.
  const auto day = std::chrono::floor<std::chrono::days>(time);
  const std::chrono::year_month_day ymd{day};
  const std::chrono::hh_mm_ss clock{time - day};
  std::string text;
  if (date) {
    text += fmt::format("{:04}-{:02}-{:02} ", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                        static_cast<unsigned>(ymd.day()));
  }
  text += fmt::format("{:02}:{:02}", clock.hours().count(), clock.minutes().count());
  if (seconds) text += fmt::format(":{:02}", clock.seconds().count());
  if (offset) {
    const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(local.Offset).count();
    // The sign is printed apart from the digits, since dividing a negative count would put a minus
    // on both parts: −90 minutes becomes "-01:30".
    const auto magnitude = minutes < 0 ? -minutes : minutes;
    text += fmt::format("{}{:02}:{:02}", minutes < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
  }
  return text;
}

std::string TokenTitle(TokenProblem kind) {
  switch (kind) {
    case TokenProblem::SignedOut: return "SIGN IN TO DOWNLOAD";
    case TokenProblem::Unreachable: return "OFFLINE";
    case TokenProblem::AccountDisabled: return "ACCOUNT DISABLED";
    case TokenProblem::Banned: return "ACCOUNT BANNED";
    case TokenProblem::RateLimited: return "TOO MANY REQUESTS";
    case TokenProblem::SigningUnavailable: return "DOWNLOADS UNAVAILABLE";
    case TokenProblem::NoDownloads: return "NO GAME DOWNLOADS";
    case TokenProblem::NotGranted: return "CHANNEL NOT GRANTED";
    case TokenProblem::NoChannel: return "PICK A CHANNEL";
    case TokenProblem::ChannelUnavailable: return "CHANNEL UNAVAILABLE";
    case TokenProblem::ChannelReselected: return "CHANNELS CHANGED";
    // Refused and DownloadsRefused share this title and differ only in TokenText.
    default: return "DOWNLOADS REFUSED";
  }
}

std::string TokenText(const DownloadTokenProblem& problem) {
  // The words replace the standard text for SignedOut and RateLimited, are added to it for
  // Unreachable and Refused, and are ignored for the other kinds.
  const std::string& words = problem.Words;
  switch (problem.Kind) {
    case TokenProblem::SignedOut: return words.empty() ? "Sign in to download the game." : words;
    case TokenProblem::Unreachable: return "Couldn't get a download token. " + words;
    case TokenProblem::AccountDisabled: return "This account is disabled, so it can't download the game.";
    case TokenProblem::Banned: return "This account is banned, so it can't download the game.";
    case TokenProblem::RateLimited:
      return words.empty() ? "Too many download tokens were asked for this hour. Try again later." : words;
    case TokenProblem::SigningUnavailable:
      return "The server can't issue download tokens for a moment. Try again in a minute.";
    case TokenProblem::NoDownloads: return "This server doesn't offer game downloads for the launcher.";
    case TokenProblem::NotGranted:
      return "This account isn't granted a channel from that downloads server. Check again once your channels change.";
    case TokenProblem::NoChannel: return "No channel is selected. Pick one in Settings to download the game.";
    case TokenProblem::ChannelUnavailable:
      return "The downloads server refused this channel, even with a new download token. Pick another channel in "
             "Settings; this one is tried again once your channels change.";
    case TokenProblem::ChannelReselected:
      return "The downloads server refused this channel, so your channels were read again. The channel now selected "
             "is checked next.";
    case TokenProblem::Refused: return "The server refused a download token. " + words;
    default:
      return "The downloads server refused the download token twice. Check again, or sign out and sign in again.";
  }
}

}  // namespace

std::shared_ptr<InstallFlow> InstallFlow::Create(std::shared_ptr<updates::IGameInstall> engine,
                                                 std::optional<std::string> current, Clock clock,
                                                 std::shared_ptr<base::UiInvoker> invoker,
                                                 TokenProblemSource tokenProblem, Now now) {
  // The flow has to be owned by a shared_ptr before any run, because the workers take
  // shared_from_this and Reporter takes weak_from_this.
  return std::shared_ptr<InstallFlow>(new InstallFlow(std::move(engine), std::move(current), std::move(clock),
                                                      std::move(invoker), std::move(tokenProblem), std::move(now)));
}

InstallFlow::InstallFlow(std::shared_ptr<updates::IGameInstall> engine, std::optional<std::string> current,
                         Clock clock, std::shared_ptr<base::UiInvoker> invoker, TokenProblemSource tokenProblem,
                         Now now)
    : engine_(std::move(engine)),
      clock_(std::move(clock)),
      invoker_(std::move(invoker)),
      tokenProblem_(std::move(tokenProblem)),
      now_(std::move(now)),
      mailbox_(std::make_shared<Mailbox>()),
      current_(std::move(current)) {}

InstallFlow::~InstallFlow() = default;

void InstallFlow::SetGameRunning(std::function<bool()> running) {
  std::lock_guard lock(runningMutex_);
  gameRunning_ = std::move(running);
}

bool InstallFlow::GameRunning() const {
  // Copied under the lock and called outside it, so a slow function doesn't block SetGameRunning,
  // and one that calls back into it can't deadlock. With no function set, the game counts as not
  // running.
  std::function<bool()> running;
  {
    std::lock_guard lock(runningMutex_);
    running = gameRunning_;
  }
  return running && running();
}

updates::IGameInstall::ProgressReceiver InstallFlow::Reporter() {
  // Called on whatever thread the engine reports from. The flow is held weakly, so a receiver the
  // engine keeps doesn't keep the flow alive; a drain that finds it gone does nothing.
  return [mailbox = mailbox_, weak = weak_from_this(), invoker = invoker_](const InstallProgress& report) {
    bool post = false;
    {
      std::lock_guard lock(mailbox->mutex);
      // Only the last entry is compared, which keeps the phases in order: three download reports
      // and one verify report leave two entries.
      if (!mailbox->queue.empty() && mailbox->queue.back().Phase == report.Phase) {
        mailbox->queue.back() = report;
      } else {
        mailbox->queue.push_back(report);
      }
      // True only for the report that finds no drain pending.
      post = !std::exchange(mailbox->posted, true);
    }
    // Posted after the lock is released, since an invoker that ran the drain at once on this
    // thread would lock the same mutex again.
    if (post) {
      invoker->Post([weak] {
        if (const std::shared_ptr<InstallFlow> self = weak.lock()) self->DrainReports();
      });
    }
  };
}

void InstallFlow::DrainReports() {
  std::vector<InstallProgress> reports;
  {
    std::lock_guard lock(mailbox_->mutex);
    // Taking the queue and clearing the flag in one locked step means a report that arrives while
    // the batch is being shown posts a new drain.
    reports.swap(mailbox_->queue);
    mailbox_->posted = false;
  }
  // Runs without the lock, because Progress notifies listeners and the engine should be able to go
  // on reporting meanwhile.
  for (const InstallProgress& report : reports) Progress(report);
}

base::OffsetDateTime InstallFlow::NowLocal() const {
  // Without a function for the time, the moment is given in UTC; LocalText moves it into the local
  // zone when it is shown.
  return now_ ? now_() : base::OffsetDateTime{std::chrono::system_clock::now(), std::chrono::seconds(0)};
}

// Both sentences begin with a space, as callers append them to a finished sentence.
std::string InstallFlow::InstalledWords() const {
  if (const auto installed = InstalledVersion()) {
    return " Version " + *installed + " is installed and can still be started.";
  }
  return " Nothing is installed yet.";
}

// ---- properties -------------------------------------------------------------------------------

std::optional<std::string> InstallFlow::InstalledVersion() const {
  if (!current_) return std::nullopt;
  return VersionOf(*current_);
}

bool InstallFlow::Busy() const {
  return state_ == InstallState::Checking || state_ == InstallState::Working || LauncherDownloading();
}

// LauncherTooOld is where a run can come to rest, but also the state during the launcher phase of
// a run still going on. Whether a run is under way tells the two apart, and Busy depends on it.
bool InstallFlow::LauncherDownloading() const { return state_ == InstallState::LauncherTooOld && RunUnderWay(); }

// completed_ keeps its value until the next Finish, so the state test is what hides it during a
// later run or after a stop.
bool InstallFlow::Completed() const { return completed_ && state_ == InstallState::UpToDate; }

std::string InstallFlow::Message() const {
  // StartRun leaves message_ as the last run set it, so these two states must not show it.
  if (state_ == InstallState::Checking) return "Checking for an update…";
  if (state_ == InstallState::Working) return {};
  return message_;
}

std::string InstallFlow::Title() const {
  const std::string version = version_.value_or("");
  switch (state_) {
    case InstallState::Checking: return "GAME";
    case InstallState::NotInstalled: return "INSTALL VELKORAND " + version;
    case InstallState::UpdateAvailable: return "UPDATE " + version + " AVAILABLE";
    case InstallState::UpToDate: return "VELKORAND " + InstalledVersion().value_or("");
    case InstallState::Working: {
      if (Verifying()) return "CHECKING FILES";
      if (runKind_ == RunRequest::Repair) return "REPAIRING " + InstalledVersion().value_or("");
      // No installed version means a first install. The version is added once it is known, as in
      // "UPDATING TO 0.43.0" or "INSTALLING 0.43.0".
      std::string title = current_ ? "UPDATING" : "INSTALLING";
      if (version_) title += (current_ ? " TO " : " ") + *version_;
      return title;
    }
    case InstallState::Offline: return "OFFLINE";
    case InstallState::Tampering: return "POSSIBLE TAMPERING";
    case InstallState::Refused: return "UPDATE REFUSED";
    case InstallState::NoDownloadToken: return TokenTitle(tokenKind_);
    case InstallState::LauncherTooOld: return "LAUNCHER UPDATE NEEDED";
    case InstallState::NoBuild: return "NO BUILD FOR THIS COMPUTER";
    case InstallState::Failed: return runKind_ == RunRequest::Repair ? "REPAIR FAILED" : "UPDATE FAILED";
    case InstallState::Damaged: return "DAMAGED";
    case InstallState::Cancelled: return "STOPPED";
  }
  return {};
}

std::int32_t InstallFlow::Mark() const {
  switch (state_) {
    case InstallState::Checking: return 0;
    case InstallState::NotInstalled:
    case InstallState::UpdateAvailable: return 1;
    case InstallState::UpToDate: return 3;
    case InstallState::Working: return Verifying() ? 2 : 1;
    case InstallState::Tampering:
    case InstallState::Failed: return 5;
    default: return 4;
  }
}

bool InstallFlow::Danger() const {
  return state_ == InstallState::Tampering || state_ == InstallState::Failed || state_ == InstallState::Damaged;
}

bool InstallFlow::Verifying() const { return progress_ && progress_->Phase == InstallPhase::Verifying; }

bool InstallFlow::CanRepair() const {
  // RepairHold tests the same conditions to explain a refusal, so a condition added here needs its
  // sentence there.
  return !Busy() && !halted_ && current_ && !GameRunning() && !launcherUpdateNeeded_;
}

bool InstallFlow::Repairing() const { return state_ == InstallState::Working && runKind_ == RunRequest::Repair; }

std::string InstallFlow::RepairHold() const {
  // With every other term of CanRepair ruled out one by one, the last line is left to mean that
  // nothing is installed. The order picks which reason shows when several hold, with the uninstall
  // first.
  if (CanRepair() || Repairing()) return {};
  if (halted_) return "Off: the launcher is being uninstalled.";
  if (GameRunning()) return "Off while the game runs.";
  if (launcherUpdateNeeded_) return "Off until the launcher is updated.";
  if (Busy()) return "Off while the launcher checks or downloads.";
  return "Off until the game is installed.";
}

bool InstallFlow::CanUpdate() const { return !Busy() && state_ != InstallState::UpToDate; }

bool InstallFlow::CanRestartToUpdate() const { return staged_ && !GameRunning(); }

bool InstallFlow::ShowsRestart() const { return CanRestartToUpdate() && !Busy() && !restarting_ && !halted_; }

std::string InstallFlow::RestartLine() const {
  // announced_ equals staged_ when the run itself ended on a launcher too old and staged that
  // build; the line is held back until announced_ is cleared. A restart problem takes its place
  // too, since its text already names the build.
  if (!ShowsRestart() || staged_ == announced_ || !RestartProblem().empty()) return {};
  return fmt::format("Restart to update starts launcher build {}.", *staged_);
}

std::string InstallFlow::RestartProblem() const {
  // A failed restart's own text comes before startProblem_, which shows while there is none.
  if (restartProblem_.empty()) return startProblem_;
  if (!staged_) return restartProblem_;
  return restartProblem_ + fmt::format(" Launcher build {} is used from the launcher's next start.", *staged_);
}

bool InstallFlow::ShowsPrimary() const {
  // When a needed launcher update is already staged, the restart is the way forward and the
  // primary button goes. While the game runs no restart is possible, so the button comes back as
  // "Check again".
  return LauncherDownloading() || (CanUpdate() && (!launcherUpdateNeeded_ || !CanRestartToUpdate()));
}

bool InstallFlow::PrimaryIsCheck() const {
  // The button then reads "Downloading update"; pressing it asks for an update, which RunAsync
  // refuses because a run is under way.
  if (LauncherDownloading()) return false;
  if (launcherUpdateNeeded_) return true;
  if (state_ == InstallState::NotInstalled || state_ == InstallState::UpdateAvailable) return false;
  // A failed or stopped update is tried again as an update; a failed or stopped check or repair
  // leads to a check. UpdateLabel must follow the same cases, or the button would say one thing
  // and do another.
  if (state_ == InstallState::Failed || state_ == InstallState::Cancelled) return runKind_ != RunRequest::Update;
  return true;
}

std::string InstallFlow::UpdateLabel() const {
  if (LauncherDownloading()) return "Downloading update";
  if (launcherUpdateNeeded_) return "Check again";
  if (state_ == InstallState::NotInstalled) return "Install";
  if (state_ == InstallState::UpdateAvailable) return "Update";
  if (state_ == InstallState::Failed && runKind_ == RunRequest::Update) return "Try again";
  if (state_ == InstallState::Cancelled && runKind_ == RunRequest::Update) return current_ ? "Update" : "Install";
  return "Check again";
}

std::string InstallFlow::PlayCaption() const {
  if (const auto installed = InstalledVersion()) return "version " + *installed;
  return "after the install";
}

bool InstallFlow::ShowsProgress() const {
  // progress_ is empty until a run's first report, so nothing shows before it; a completed run
  // shows its result without one.
  return ((state_ == InstallState::Working || LauncherDownloading()) && progress_) || Completed();
}

bool InstallFlow::ShowsBytes() const { return ShowsProgress() && !Completed(); }

// A check downloads nothing, so its failure has no phase to mark. For the other runs
// failedInVerify_ picks which of the two rows failed.
bool InstallFlow::ShowsFailedPips() const { return state_ == InstallState::Failed && runKind_ != RunRequest::Check; }

bool InstallFlow::DownloadFailed() const { return ShowsFailedPips() && !failedInVerify_; }

bool InstallFlow::VerifyFailed() const { return ShowsFailedPips() && failedInVerify_; }

InstallFlow::PipFractions InstallFlow::Pips() const {
  PipFractions pips{};
  if (Completed()) {
    pips.fill(1.0F);
    return pips;
  }
  return InstallTexts::PipFill(progress_);
}

InstallFlow::PipFractions InstallFlow::DownloadPips() const {
  PipFractions pips{};
  if (DownloadFailed()) return pips;
  // Filled outright once verifying has begun, because the last download report needn't have
  // reached its total.
  if (Completed() || downloadDone_) {
    pips.fill(1.0F);
    return pips;
  }
  return InstallTexts::PipFill(downloadSnapshot_);
}

InstallFlow::PipFractions InstallFlow::VerifyPips() const {
  PipFractions pips{};
  if (VerifyFailed()) return pips;
  if (Completed()) {
    pips.fill(1.0F);
    return pips;
  }
  return InstallTexts::PipFill(verifySnapshot_);
}

std::string InstallFlow::BytesText() const { return progress_ ? InstallTexts::ByteText(*progress_) : std::string(); }

std::string InstallFlow::DownloadBytesText() const {
  if (DownloadFailed() || !downloadSnapshot_) return {};
  // A copy is rounded up to the finished figures while the snapshot stays as reported. With 340 of
  // 349 bytes done it shows 349, and the max keeps a fetched count already above its target.
  InstallProgress shown = *downloadSnapshot_;
  if (downloadDone_ || Completed()) {
    shown.Done = shown.Total;
    shown.Fetched = std::max(shown.Fetched, shown.ToFetch);
  }
  return InstallTexts::ByteText(shown);
}

std::string InstallFlow::VerifyBytesText() const {
  if (VerifyFailed() || !verifySnapshot_) return {};
  return InstallTexts::ByteText(*verifySnapshot_);
}

std::string InstallFlow::LastCheckedText() const {
  return "Last checked: " + (lastCheck_ ? LocalText(*lastCheck_, true, true, true) : std::string("never"));
}

std::string InstallFlow::FootLine() const {
  if (state_ != InstallState::UpToDate) return {};
  std::string line = "Game " + InstalledVersion().value_or("") + " up to date · checked " +
                     (lastCheck_ ? LocalText(*lastCheck_, false, false, false) : std::string("never"));
  if (Completed()) {
    line += " · " + InstallTexts::Grouped(lastStats_.Downloaded) + " new " +
            (lastStats_.Downloaded == 1 ? "chunk" : "chunks") + " (" +
            InstallTexts::Size(static_cast<double>(lastStats_.Bytes)) + ")";
  }
  return line;
}

bool InstallFlow::CanCheckForUpdates() const { return !Busy() && !halted_ && !restarting_; }

// ---- operations -------------------------------------------------------------------------------

base::Job InstallFlow::RunAsync(RunRequest kind) {
  // A refused run returns a finished job, the same as a run already over, so a caller that has to
  // know must test RunUnderWay afterwards, as FollowUp does.
  if (RunUnderWay() || restarting_ || halted_) return base::Job::Completed();
  return StartRun(kind);
}

base::Job InstallFlow::CheckAsync() {
  // A check asked for by hand lifts the hold that Stopped places on automatic updates. During a
  // run the hold stays, as no new check starts.
  if (!RunUnderWay()) stoppedUpdateHold_ = false;
  return RunAsync(RunRequest::Check);
}

base::Job InstallFlow::CheckForUpdatesAsync() {
  return CanCheckForUpdates() ? CheckAsync() : base::Job::Completed();
}

base::Job InstallFlow::CheckAfterGameAsync() {
  // While signed out the panel keeps its sign-in message instead of checking again after each
  // game.
  if (state_ == InstallState::NoDownloadToken && tokenKind_ == TokenProblem::SignedOut) return base::Job::Completed();
  // Goes to RunAsync and not through CheckAsync, so the end of a game doesn't restart an update
  // that was stopped by hand.
  return CanCheckForUpdates() ? RunAsync(RunRequest::Check) : base::Job::Completed();
}

base::Job InstallFlow::RepairAsync() {
  // These two conditions apply to repairs alone; a run, restart or halt in progress is refused by
  // RunAsync.
  if (GameRunning() || launcherUpdateNeeded_) return base::Job::Completed();
  return RunAsync(RunRequest::Repair);
}

base::Job InstallFlow::PrimaryAsync() { return PrimaryIsCheck() ? CheckAsync() : RunAsync(RunRequest::Update); }

void InstallFlow::Cancel() {
  // Only asks: the state changes later, in EndRun, once the engine has let go. Without a run there
  // is nothing to do.
  if (runStop_) runStop_->request_stop();
}

void InstallFlow::CancelAll() {
  Cancel();
  if (stagingStop_) stagingStop_->request_stop();
}

void InstallFlow::ShowSignedOut() {
  // A run under way sets its own state when it ends, so the sign-in message would be overwritten.
  if (RunUnderWay()) return;
  if (state_ == InstallState::NoDownloadToken && tokenKind_ == TokenProblem::SignedOut) return;
  progress_.reset();
  // Drops the text of an earlier repair, which would otherwise be put before the next check's
  // message.
  carry_.clear();
  announced_.reset();
  restartProblem_.clear();
  tokenKind_ = TokenProblem::SignedOut;
  state_ = InstallState::NoDownloadToken;
  message_ = "Sign in to download the game." + InstalledWords();
  changed_.Emit();
}

// ---- runs -------------------------------------------------------------------------------------

base::Job InstallFlow::StartRun(RunRequest kind) {
  // Everything the last run showed is cleared before listeners are told of the new state. carry_,
  // the held damage and stoppedUpdateHold_ are left alone on purpose, because the follow-up check
  // reads them.
  runKind_ = kind;
  restartProblem_.clear();
  announced_.reset();
  checkPassed_ = false;
  progress_.reset();
  downloadSnapshot_.reset();
  verifySnapshot_.reset();
  downloadDone_ = false;
  runStart_ = clock_();
  speedSamples_.clear();
  speedText_.clear();
  // Each run gets a fresh stop source, since one that was asked to stop can't be used again.
  runStop_.emplace();
  state_ = kind == RunRequest::Check ? InstallState::Checking : InstallState::Working;
  changed_.Emit();

  switch (kind) {
    case RunRequest::Check: reported_ = updates::RunKind::Check; break;
    case RunRequest::Repair: reported_ = updates::RunKind::Repair; break;
    // Whether an update counts as an install is settled now, because Finish replaces current_
    // before Hand reports the run.
    case RunRequest::Update: reported_ = current_ ? updates::RunKind::Update : updates::RunKind::Install; break;
  }

  auto done = std::make_shared<std::promise<void>>();
  base::Job job(done->get_future().share());
  runJob_ = job;
  // The worker gets copies of current_ and the token, so it needn't read members the UI thread
  // changes, and self keeps the flow alive until the worker ends.
  StartWorker([self = shared_from_this(), kind, current = current_, stop = runStop_->get_token(), done] {
    std::exception_ptr failure;
    try {
      RunResult result = self->Perform(kind, current, stop);
      // Letting go of the promise would break it and wake the waiters with an error, so the flow
      // itself holds on to it.
      if (result.unanswered) {
        // The run stays under way for good: its end is kept, never fulfilled.
        self->invoker_->Post([self, done] { self->unanswered_.push_back(done); });
        return;
      }
      auto followUp = std::make_shared<base::Job>();
      // The UI thread writes followUp, and the wait inside RanOnUi puts that write before the read
      // below.
      if (!RanOnUi(self->invoker_->Invoke(
              [self, followUp, result = std::move(result)] { *followUp = self->EndRun(result); }))) {
        // The window is gone, so the result can't be applied, but waiters must still be released.
        done->set_value();
        return;
      }
      // Makes this job cover the whole chain: a repair may lead to a check, that to an update, and
      // that to staging. A follow-up's own failure is reported by its own worker, so it isn't
      // passed on here.
      AwaitQuietly(*followUp);
      done->set_value();
    } catch (...) {
      failure = std::current_exception();
    }
    Fail(*done, std::move(failure));
  });
  return job;
}

InstallFlow::RunResult InstallFlow::Perform(RunRequest kind, std::optional<std::string> current,
                                            std::stop_token stop) {
  // Runs on the worker and changes no shown state. Each way the engine can end, thrown or
  // returned, becomes a RunResult for the UI thread to apply.
  RunResult result;
  try {
    const updates::IGameInstall::ProgressReceiver reporter = Reporter();
    InstallOutcome outcome;
    switch (kind) {
      case RunRequest::Check: outcome = engine_->CheckAsync(reporter, stop); break;
      case RunRequest::Update: outcome = engine_->UpdateAsync(reporter, stop); break;
      case RunRequest::Repair: outcome = engine_->RepairAsync(reporter, stop); break;
    }
    // Copied before the next line moves the outcome away.
    result.facts = outcome.Facts;
    result.outcome = std::move(outcome);
  } catch (const RunUnansweredException&) {
    result.unanswered = true;
  } catch (const updates::InstallStoppedException& stopped) {
    // The outcome stays empty, which EndRun takes as a stop; a plain Cancelled does the same but
    // brings no facts.
    result.facts = stopped.Facts();
  } catch (const base::Cancelled&) {
  } catch (const std::exception& error) {
    InstallOutcome failed;
    failed.Result = InstallResult::Failed;
    // Finish takes the installed version from the outcome, so leaving this out would make the
    // panel forget the installed game after an error.
    failed.Current = std::move(current);
    failed.Reason = error.what();
    result.outcome = std::move(failed);
  } catch (...) {
    InstallOutcome failed;
    failed.Result = InstallResult::Failed;
    failed.Current = std::move(current);
    failed.Reason = "an unknown error";
    result.outcome = std::move(failed);
  }
  return result;
}

base::Job InstallFlow::EndRun(const RunResult& result) {
  // Whatever the engine reported before it ended is shown before its end.
  DrainReports();
  // Comes after the drain, since launcher reports count only during a run, and before FollowUp,
  // whose new run would be refused otherwise.
  runStop_.reset();
  if (result.outcome) {
    Finish(*result.outcome);
  } else {
    Stopped();
  }
  // Must come before FollowUp: a new run overwrites reported_ and runStart_, which the hand-off
  // reads.
  Hand(result.outcome, result.facts);
  Withdraw();
  return FollowUp(result.outcome);
}

void InstallFlow::Progress(const InstallProgress& report) {
  if (report.Phase == InstallPhase::Launcher) {
    // A launcher report switches the panel to LauncherTooOld while the run goes on; after the
    // run's end it is ignored.
    if (!RunUnderWay()) return;
    launcherUpdateNeeded_ = true;
    state_ = InstallState::LauncherTooOld;
    message_ = InstallTexts::Sentence(report.Reason.value_or("")) + InstalledWords();
  } else if (state_ != InstallState::Working) {
    // Download and verify reports count only while Working, so they are dropped during a check and
    // once the launcher phase has changed the state.
    return;
  }
  // Samples from the phase before would mix two byte counts into one speed.
  if (!progress_ || progress_->Phase != report.Phase) speedSamples_.clear();
  if (report.Phase == InstallPhase::Verifying) {
    verifySnapshot_ = report;
    // Verifying means the download is over, but only if this run reported one; a run that just
    // verifies keeps its download row empty.
    downloadDone_ = downloadSnapshot_.has_value();
  } else {
    downloadSnapshot_ = report;
    // A new download report after verifying starts the verify row afresh.
    verifySnapshot_.reset();
    downloadDone_ = false;
  }
  progress_ = report;
  speedText_ = report.Phase == InstallPhase::Verifying ? std::string() : Speed(report.Fetched);
  changed_.Emit();
}

// Averages over roughly the last four seconds, so the figure neither jumps with each report nor
// lags for long. Samples of 20,000,000 bytes at 1 s and 60,000,000 at 5 s give 10,000,000 a
// second.
std::string InstallFlow::Speed(std::int64_t fetched) {
  using namespace std::chrono_literals;
  const auto now = clock_();
  speedSamples_.emplace_back(fetched, now);
  while (speedSamples_.size() > 1 && speedSamples_[1].second < now - 4s) speedSamples_.erase(speedSamples_.begin());
  auto base = speedSamples_.front();
  // The trimming keeps one sample from before the window. It is used only when the next is under
  // half a second old: with samples at 0, 9.8 and 10 s the base stays at 0 s, while at 0, 8 and 10
  // s it moves to 8 s.
  if (speedSamples_.front().second < now - 4s && speedSamples_.size() > 1 && now - speedSamples_[1].second >= 500ms) {
    base = speedSamples_[1];
  }
  const double seconds = std::chrono::duration<double>(now - base.second).count();
  // Too short a span gives a wild figure, and the very first sample would divide by zero.
  if (seconds < 0.5) return {};
  return InstallTexts::Size(static_cast<double>(fetched - base.first) / seconds) + "/s";
}

void InstallFlow::Stopped() {
  state_ = InstallState::Cancelled;
  progress_.reset();
  // A check that was to show a repair's result was stopped, so that text is dropped and not saved
  // for an unrelated check.
  carry_.clear();
  // Read by FollowUp, so that a later check which finds the update again doesn't start what was
  // just stopped.
  if (runKind_ == RunRequest::Update) stoppedUpdateHold_ = true;
  message_ = (runKind_ == RunRequest::Check ? "Stopped checking." : "Stopped. What was downloaded is kept for the next try.") +
             InstalledWords();
  changed_.Emit();
}

void InstallFlow::Finish(const InstallOutcome& outcome) {
  // Has to be read before progress_ is cleared below, as it is the last trace of the phase in
  // which the run ended.
  failedInVerify_ = progress_ && progress_->Phase == InstallPhase::Verifying;
  // Taken before current_ is replaced, to tell a first install from an update in the completed
  // line.
  const bool wasInstalled = current_.has_value();
  current_ = outcome.Current;
  version_ = outcome.Version;
  progress_.reset();

  const auto damaged = static_cast<std::int32_t>(outcome.Damaged ? outcome.Damaged->size() : 0);
  // These outcomes clear the remembered damage. They must be matched first, because Repaired also
  // fills Damaged, with the files it fetched again, and would otherwise be recorded as damage.
  if (outcome.Result == InstallResult::Installed || outcome.Result == InstallResult::Verified ||
      outcome.Result == InstallResult::Repaired) {
    heldDamageVersion_.reset();
    heldDamageCount_ = 0;
  } else if (runKind_ == RunRequest::Repair && damaged > 0) {
    // A repair that ended with files still damaged is remembered, so that Describe doesn't let a
    // later check call the game up to date.
    heldDamageVersion_ = outcome.Version;
    heldDamageCount_ = damaged;
  }
  // Taken out even when this run won't use it, so a repair's text appears once at most.
  const std::string carry = std::exchange(carry_, std::string());

  // Reads the held damage, so it must follow the block above; the lines below build on the state
  // and message it sets.
  Describe(outcome);

  // A plain check also ends in UpToDate; it is the stats that make the run count as a finished
  // install or update.
  completed_ = state_ == InstallState::UpToDate && outcome.Stats.has_value();
  if (completed_) {
    lastStats_ = *outcome.Stats;
    completedLine_ = std::string(wasInstalled ? "Update" : "Install") + " completed at " +
                     LocalText(NowLocal(), false, true, false) + " in " + InstallTexts::Duration(clock_() - runStart_) +
                     ": " + Chunks(lastStats_.Chunks) + " verified, " + InstallTexts::Grouped(lastStats_.Downloaded) +
                     " new " + (lastStats_.Downloaded == 1 ? "chunk" : "chunks") + " downloaded (" +
                     InstallTexts::Size(static_cast<double>(lastStats_.Bytes)) + ").";
    message_ = completedLine_;
  }

  // Also decides in FollowUp whether the launcher may be staged. Results such as Offline or
  // Refused leave the time of the last check as it was.
  checkPassed_ = outcome.Result == InstallResult::UpToDate || outcome.Result == InstallResult::Installed ||
                 outcome.Result == InstallResult::UpdateAvailable;
  if (checkPassed_) {
    launcherUpdateNeeded_ = false;
    lastCheck_ = NowLocal();
  } else if (outcome.Result == InstallResult::LauncherTooOld) {
    launcherUpdateNeeded_ = true;
    if (outcome.LauncherStaged) {
      // Setting both marks the build as already announced, which keeps RestartLine from repeating
      // it.
      staged_ = announced_ = *outcome.LauncherStaged;
    } else if (outcome.LauncherOffered && staged_ && *outcome.LauncherOffered < *staged_) {
      // The server now offers an older launcher than the staged one, so the staged one is no
      // longer offered: staged 57 with 55 on offer is dropped, while an equal build stays.
      staged_.reset();
    }
  }

  if (runKind_ == RunRequest::Check) {
    // Puts a repair's result before the check that followed it: "Every file checked: all as
    // published. Up to date."
    message_ = carry + message_;
  } else if (runKind_ == RunRequest::Repair && state_ == InstallState::Checking) {
    // Verified and Repaired leave the state at Checking; their text moves to carry_ until the
    // follow-up check ends.
    carry_ = std::exchange(message_, std::string());
  }
  changed_.Emit();
}

void InstallFlow::Describe(const InstallOutcome& outcome) {
  const std::string reason = outcome.Reason.value_or("");
  const std::int64_t n = outcome.Damaged ? static_cast<std::int64_t>(outcome.Damaged->size()) : 0;
  const std::string version = outcome.Version.value_or("");
  const auto isAre = [](std::int64_t count) { return count == 1 ? "is" : "are"; };
  switch (outcome.Result) {
    case InstallResult::UpToDate:
      // Damage left by an earlier repair outweighs an up-to-date answer. Installed skips this
      // test, as Finish has already cleared the damage by then.
      if (heldDamageCount_ > 0) {
        state_ = InstallState::Damaged;
        message_ = Files(heldDamageCount_) + " of version " + heldDamageVersion_.value_or("") + " " +
                   isAre(heldDamageCount_) + " damaged. Repair, in Settings, downloads " +
                   (heldDamageCount_ == 1 ? "it" : "them") + " again.";
        return;
      }
      [[fallthrough]];
    case InstallResult::Installed:
      state_ = InstallState::UpToDate;
      message_ = "Up to date.";
      return;
    case InstallResult::Offline:
      // The same result means two things: with no damaged files just no connection, with some a
      // repair that can't fetch them.
      if (n < 1) {
        state_ = InstallState::Offline;
        message_ = "Couldn't reach the downloads server (" + reason + ")." + InstalledWords();
      } else {
        state_ = InstallState::Damaged;
        message_ = Files(n) + " of version " + version + " " + isAre(n) +
                   " damaged and can't be downloaded again while the downloads server can't be reached (" + reason +
                   ").";
      }
      return;
    case InstallResult::NeedsCredential: {
      std::optional<DownloadTokenProblem> problem;
      // Asked only when the engine lacks a credential. Without a source or an answer, NoToken gets
      // a default problem.
      if (tokenProblem_) problem = tokenProblem_();
      NoToken(problem.value_or(DownloadTokenProblem{}));
      return;
    }
    case InstallResult::Refused:
      state_ = outcome.PossibleTampering ? InstallState::Tampering : InstallState::Refused;
      message_ = outcome.PossibleTampering
                     ? "The update was refused (" + reason + "), which can mean someone tampered with it. Nothing was installed."
                     : "The update was refused (" + reason + "). Nothing was installed.";
      message_ += InstalledWords();
      return;
    case InstallResult::LauncherTooOld:
      state_ = InstallState::LauncherTooOld;
      message_ = InstallTexts::Sentence(reason) + InstalledWords();
      return;
    case InstallResult::NoBuildForPlatform:
      state_ = InstallState::NoBuild;
      message_ = InstallTexts::Sentence(reason) + InstalledWords();
      return;
    case InstallResult::UpdateAvailable:
      // An installed version decides between the two states, and only UpdateAvailable is followed
      // by an automatic update; a first install waits for the button.
      if (outcome.Current) {
        state_ = InstallState::UpdateAvailable;
        message_ = "The chunks already installed are reused; only the rest downloads." + InstalledWords();
      } else {
        state_ = InstallState::NotInstalled;
        message_ = "Velkorand isn't installed yet.";
      }
      return;
    case InstallResult::NoChannel: NoToken({TokenProblem::NoChannel, {}}); return;
    case InstallResult::ChannelUnavailable: NoToken({TokenProblem::ChannelUnavailable, {}}); return;
    case InstallResult::ChannelReselected: NoToken({TokenProblem::ChannelReselected, {}}); return;
    case InstallResult::Verified:
      // Not a resting state: FollowUp starts a check next. The message ends in a space because
      // that check's text is added after it.
      state_ = InstallState::Checking;
      message_ = "Every file checked: all as published. ";
      return;
    case InstallResult::Repaired:
      state_ = InstallState::Checking;
      message_ = "Repaired: " + Files(n, true) + " " + (n == 1 ? "was" : "were") + " downloaded again. ";
      return;
    default: break;
  }
  // Reached by Failed and by every result without a case above.
  state_ = InstallState::Failed;
  if (runKind_ == RunRequest::Repair) {
    message_ = "The repair failed (" + reason + ").";
    if (n > 0) message_ += " " + Files(n) + " " + isAre(n) + " damaged.";
  } else {
    message_ = "The update" + (outcome.Version ? " to " + *outcome.Version : std::string()) + " failed (" + reason + ").";
  }
  message_ += " Nothing was switched." + InstalledWords();
}

void InstallFlow::NoToken(DownloadTokenProblem problem) {
  // Gives the general refusal a definite kind, so None doesn't stay in tokenKind_.
  if (problem.Kind == TokenProblem::None) problem.Kind = TokenProblem::DownloadsRefused;
  tokenKind_ = problem.Kind;
  // An unreachable server is shown as being offline and not as a trouble with the account.
  state_ = problem.Kind == TokenProblem::Unreachable ? InstallState::Offline : InstallState::NoDownloadToken;
  message_ = TokenText(problem) + InstalledWords();
}

void InstallFlow::Hand(const std::optional<InstallOutcome>& outcome, const std::optional<updates::RunFacts>& facts) {
  if (!handoff_) return;
  const updates::RunEnd end{reported_, outcome, facts, clock_() - runStart_, heldDamageCount_ > 0};
  try {
    // A failure in the receiver is swallowed so that EndRun still gets to its follow-up; only
    // running out of memory is passed on.
    handoff_(end);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
  }
}

void InstallFlow::Withdraw() {
  const auto [taken, build] = engine_->TakeLauncherUnstagedAbove();
  // Drops a staged build above the one the engine names: with 55, a staged 57 goes and a staged 55
  // stays. Listeners are told only when something changed.
  if (taken && staged_ && *staged_ > build) {
    staged_.reset();
    changed_.Emit();
  }
}

base::Job InstallFlow::FollowUp(const std::optional<InstallOutcome>& outcome) {
  // A check that finds an update starts it at once, unless the last update was stopped by hand.
  if (runKind_ == RunRequest::Check && state_ == InstallState::UpdateAvailable && !stoppedUpdateHold_) {
    return RunAsync(RunRequest::Update);
  }
  if (runKind_ == RunRequest::Repair && state_ == InstallState::Checking) {
    // A repair that went well leads to a check, which gives the panel a resting state and looks
    // for updates.
    base::Job check = RunAsync(RunRequest::Check);
    if (!RunUnderWay()) {
      // The check was refused (a halt or a restart came first): without a run, Checking would
      // keep the panel busy for ever.
      std::string carried = std::exchange(carry_, std::string());
      while (!carried.empty() && carried.back() == ' ') carried.pop_back();
      state_ = InstallState::Cancelled;
      message_ = std::move(carried);
      changed_.Emit();
    }
    return check;
  }
  // StartRun clears checkPassed_, so a stopped or failed run doesn't lead to staging.
  if (outcome && checkPassed_) return StageLauncherAsync();
  return base::Job::Completed();
}

// ---- launcher staging, stopping, restart and halt ----------------------------------------------

base::Job InstallFlow::StageLauncherAsync() {
  // One staging at a time, and none during a restart or halt, or after a restart result that
  // barred it.
  if (stagingStop_ || restarting_ || halted_ || stagingBarred_) return base::Job::Completed();
  stagingStop_.emplace();
  auto done = std::make_shared<std::promise<void>>();
  base::Job job(done->get_future().share());
  stagingJob_ = job;
  StartWorker([self = shared_from_this(), stop = stagingStop_->get_token(), done] {
    std::exception_ptr failure;
    try {
      LauncherOutcome outcome;
      try {
        // An engine failure is turned into an outcome here, inside, so that StagingEnded still
        // runs. Otherwise stagingStop_ would stay set and the test above would refuse every later
        // staging.
        outcome = self->engine_->StageLauncherAsync(stop);
      } catch (const std::exception& error) {
        outcome = LauncherOutcome{LauncherStageResult::Failed, std::nullopt, error.what()};
      } catch (...) {
        outcome = LauncherOutcome{LauncherStageResult::Failed, std::nullopt, "an unknown error"};
      }
      RanOnUi(self->invoker_->Invoke([self, outcome] { self->StagingEnded(outcome); }));
      done->set_value();
    } catch (...) {
      failure = std::current_exception();
    }
    Fail(*done, std::move(failure));
  });
  return job;
}

void InstallFlow::StagingEnded(const LauncherOutcome& outcome) {
  // Cleared first, so that a new staging can begin whatever this one's result was.
  stagingStop_.reset();
  if (outcome.Result == LauncherStageResult::Staged) {
    staged_ = outcome.Build;
  } else if (outcome.Build && staged_ && *outcome.Build < *staged_) {
    // A staging that failed leaves an earlier staged build in place, unless the outcome names a
    // lower build.
    staged_.reset();
  }
  Withdraw();
  changed_.Emit();
}

std::optional<std::pair<base::Job, base::Job>> InstallFlow::StopPass(bool& stagingSeen) {
  // Runs on the UI thread. An empty result means nothing is under way, which ends StopAllAsync's
  // loop.
  if (!RunUnderWay() && !stagingStop_) return std::nullopt;
  // Only ever set, so it remembers a staging seen in any pass.
  if (stagingStop_) stagingSeen = true;
  CancelAll();
  // One of the two jobs may be long finished; waiting for it then costs nothing.
  return std::pair{runJob_, stagingJob_};
}

std::shared_future<bool> InstallFlow::StopAllAsync() {
  auto stagingSeen = std::make_shared<bool>(false);
  // The first pass runs before this method returns, so the stop is already requested when the
  // caller goes on.
  std::optional<std::pair<base::Job, base::Job>> first = StopPass(*stagingSeen);
  auto done = std::make_shared<std::promise<bool>>();
  std::shared_future<bool> result = done->get_future().share();
  if (!first) {
    // Fulfilled on the spot, which HaltAsync relies on to see that there was nothing to stop.
    done->set_value(false);
    return result;
  }
  StartWorker([self = shared_from_this(), jobs = std::move(*first), stagingSeen, done]() mutable {
    std::exception_ptr failure;
    try {
      for (;;) {
        AwaitQuietly(jobs.first);
        AwaitQuietly(jobs.second);
        // A follow-up may have started meanwhile.
        std::optional<std::pair<base::Job, base::Job>> next;
        // next can be captured by reference because RanOnUi waits for the step to end.
        if (!RanOnUi(self->invoker_->Invoke([&] { next = self->StopPass(*stagingSeen); }))) break;
        if (!next) break;
        jobs = std::move(*next);
      }
      // True when a staging was interrupted, which tells RestartAsync whether to start it again.
      done->set_value(*stagingSeen);
    } catch (...) {
      failure = std::current_exception();
    }
    Fail(*done, std::move(failure));
  });
  return result;
}

base::Job InstallFlow::RestartAsync(Restart restart) {
  if (!ShowsRestart()) return base::Job::Completed();
  // Set before anything is stopped, so that the runs ending now can't start follow-ups.
  restarting_ = true;
  restartProblem_.clear();
  changed_.Emit();
  std::shared_future<bool> stopped = StopAllAsync();
  auto done = std::make_shared<std::promise<void>>();
  base::Job job(done->get_future().share());
  StartWorker([self = shared_from_this(), stopped, restart = std::move(restart), done] {
    std::exception_ptr failure;
    try {
      // Waits on the worker, so the UI thread stays free to apply the ends of the runs being
      // stopped.
      const bool stagingWas = stopped.get();
      auto again = std::make_shared<base::Job>(base::Job::Completed());
      const bool ran = RanOnUi(self->invoker_->Invoke([self, restart, stagingWas, again] {
        packaging::RestartResult result;
        try {
          result = restart();
        } catch (const std::bad_alloc&) {
          throw;
        } catch (const std::exception& error) {
          // The button must come back even when the restart itself broke.
          result = {packaging::RestartOutcome::StayedOpen, error.what()};
        }
        // With any other outcome the launcher is on its way out, so restarting_ stays set and no
        // new work begins.
        if (result.Outcome != packaging::RestartOutcome::StayedOpen &&
            result.Outcome != packaging::RestartOutcome::StayedOpenUnlocked) {
          return;
        }
        self->restarting_ = false;
        self->restartProblem_ = "Couldn't restart to update (" + result.Reason + ").";
        // From here on StageLauncherAsync refuses.
        if (result.Outcome == packaging::RestartOutcome::StayedOpenUnlocked) self->stagingBarred_ = true;
        self->changed_.Emit();
        // Resumes the staging that was stopped for the restart. It must follow the two flags
        // above: restarting_ would refuse it, and stagingBarred_ is meant to. A stopped game
        // download is not resumed.
        if (stagingWas) *again = self->StageLauncherAsync();
      }));
      if (!ran) {
        done->set_value();
        return;
      }
      AwaitQuietly(*again);
      done->set_value();
    } catch (...) {
      failure = std::current_exception();
    }
    Fail(*done, std::move(failure));
  });
  return job;
}

base::Job InstallFlow::HaltAsync() {
  // Set first, so a run that ends during the halt can't start another. Nothing in this code clears
  // it again.
  halted_ = true;
  if (stopOnHalt_) {
    try {
      // A failure here must not keep the runs below from being stopped.
      stopOnHalt_();
    } catch (const std::bad_alloc&) {
      throw;
    } catch (...) {
    }
  }
  changed_.Emit();
  std::shared_future<bool> stopped = StopAllAsync();
  // Ready at once means nothing was under way, so no thread is needed just to wait.
  if (stopped.wait_for(std::chrono::seconds(0)) == std::future_status::ready) return base::Job::Completed();
  return base::Job::Start(kWhere, [stopped] { stopped.get(); });
}

}  // namespace velkorand::launcher::core::install
