#pragma once
// The presenter and state machine behind the install panel: it runs check, update and repair runs
// of an install engine one at a time, turns the engine's progress reports into pips, byte counts
// and a speed, turns each run's outcome into a panel state, a title and a message, starts the
// follow-up runs and launcher staging, offers the restart to a staged launcher build, and hands
// every finished run to the install reports.
//
// Lives on the UI thread: every member is called there and Changed is raised there, except
// Reporter's sink and SetGameRunning, which any thread may use. Engine runs and launcher staging
// block worker threads of their own; their reports and their ends come back through the invoker,
// which the flow and its work hold. Progress reports are coalesced on their way to the UI (the
// latest of a phase wins) without losing a phase change, the last report or their order with the
// end of the run. Create it with Create: the work it starts keeps it alive.
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "launcher/core/base/Job.h"
#include "launcher/core/base/OffsetDateTime.h"
#include "launcher/core/base/Signal.h"
#include "launcher/core/base/UiInvoker.h"
#include "launcher/core/launch/IInstallFlow.h"
#include "launcher/core/packaging/LauncherRestart.h"
#include "launcher/core/updates/DownloadTokenProblem.h"
#include "launcher/core/updates/IGameInstall.h"
#include "launcher/core/updates/LauncherOutcome.h"
#include "launcher/core/updates/RunEnd.h"

namespace velkorand::launcher::core::install {

// The panel's state; the values are the panel's and stay fixed.
enum class InstallState : std::int32_t {
  Checking = 0,
  NotInstalled = 1,
  UpdateAvailable = 2,
  UpToDate = 3,
  Working = 4,
  Offline = 5,
  Tampering = 6,
  Refused = 7,
  NoDownloadToken = 8,
  LauncherTooOld = 9,
  NoBuild = 10,
  Failed = 11,
  Damaged = 12,
  Cancelled = 13,
};

// What RunAsync is asked to run.
enum class RunRequest : std::int32_t { Check = 0, Update = 1, Repair = 2 };

class InstallFlow final : public launch::IInstallFlow, public std::enable_shared_from_this<InstallFlow> {
 public:
  static constexpr std::size_t PipCount = 48;
  using PipFractions = std::array<float, PipCount>;
  // A monotonic clock: the wiring passes the elapsed time of a stopwatch.
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  // The wall clock; none reads the current time.
  using Now = std::function<base::OffsetDateTime()>;
  // The download credential's last problem, or none.
  using TokenProblemSource = std::function<std::optional<updates::DownloadTokenProblem>()>;
  using Handoff = std::function<void(const updates::RunEnd&)>;
  using Restart = std::function<packaging::RestartResult()>;

  // `current`: the installed version folder name, or none. `tokenProblem` may be empty (checkout
  // mode).
  static std::shared_ptr<InstallFlow> Create(std::shared_ptr<updates::IGameInstall> engine,
                                             std::optional<std::string> current, Clock clock,
                                             std::shared_ptr<base::UiInvoker> invoker,
                                             TokenProblemSource tokenProblem = {}, Now now = {});
  ~InstallFlow() override;
  InstallFlow(const InstallFlow&) = delete;
  InstallFlow& operator=(const InstallFlow&) = delete;

  // Set once during composition.
  void SetGameRunning(std::function<bool()> running) override;
  void SetHandoff(Handoff handoff) { handoff_ = std::move(handoff); }
  void SetStopOnHalt(std::function<void()> stop) { stopOnHalt_ = std::move(stop); }
  void SetStartProblem(std::string problem) { startProblem_ = std::move(problem); }

  // The progress sink handed to the engine: any thread may call it; it never waits for the UI.
  updates::IGameInstall::ProgressReceiver Reporter();

  // The panel's state, computed on reading.
  InstallState State() const { return state_; }
  const std::optional<std::string>& Current() const { return current_; }
  std::optional<std::string> InstalledVersion() const override;
  bool Busy() const;
  // From the start of a run until its end.
  bool IsRunning() const { return RunUnderWay(); }
  // Whether a game started by a launcher runs, as the play flow tells it; the uninstall asks it.
  bool GameRunning() const;
  bool LauncherDownloading() const;
  bool Completed() const;
  std::string Message() const;
  std::string Title() const;
  std::int32_t Mark() const;
  bool Danger() const;
  bool Verifying() const;
  bool CanRepair() const;
  bool Repairing() const;
  std::string RepairHold() const;
  bool CanUpdate() const;
  bool CanRestartToUpdate() const;
  bool ShowsRestart() const;
  std::string RestartLine() const;
  std::string RestartProblem() const;
  bool ShowsPrimary() const;
  bool PrimaryIsCheck() const;
  std::string UpdateLabel() const;
  std::string PlayCaption() const override;
  bool ShowsProgress() const;
  bool ShowsBytes() const;
  bool ShowsFailedPips() const;
  bool DownloadFailed() const;
  bool VerifyFailed() const;
  PipFractions Pips() const;
  PipFractions DownloadPips() const;
  PipFractions VerifyPips() const;
  std::string BytesText() const;
  std::string DownloadBytesText() const;
  std::string VerifyBytesText() const;
  const std::string& SpeedText() const { return speedText_; }
  const std::string& CompletedLine() const { return completedLine_; }
  std::string LastCheckedText() const;
  std::string FootLine() const;
  bool CanCheckForUpdates() const;
  bool Halted() const override { return halted_; }
  // Whether a check, update or repair run is under way (from its start to its end step).
  bool RunUnderWay() const { return runStop_.has_value(); }
  // The token problem kind of the last token failure.
  updates::TokenProblem TokenProblemKind() const { return tokenKind_; }
  // The launcher build ready for the restart to update, or none.
  const std::optional<std::int64_t>& StagedBuild() const { return staged_; }

  // Operations. Each answers at once; the job ends once the work and its follow-ups have ended.
  base::Job RunAsync(RunRequest kind);
  base::Job CheckAsync();
  base::Job CheckForUpdatesAsync();
  base::Job CheckAfterGameAsync() override;
  base::Job RepairAsync();
  base::Job PrimaryAsync();
  void Cancel();
  void CancelAll();
  // Cancels and waits for everything under way; answers whether launcher staging was under way.
  std::shared_future<bool> StopAllAsync();
  base::Job RestartAsync(Restart restart);
  base::Job HaltAsync();
  void ShowSignedOut();

  base::Signal<>& Changed() override { return changed_; }

 private:
  struct Mailbox;
  struct RunResult;

  InstallFlow(std::shared_ptr<updates::IGameInstall> engine, std::optional<std::string> current, Clock clock,
              std::shared_ptr<base::UiInvoker> invoker, TokenProblemSource tokenProblem, Now now);

  std::string InstalledWords() const;
  base::OffsetDateTime NowLocal() const;

  base::Job StartRun(RunRequest kind);
  RunResult Perform(RunRequest kind, std::optional<std::string> current, std::stop_token stop);
  base::Job EndRun(const RunResult& result);
  std::optional<std::pair<base::Job, base::Job>> StopPass(bool& stagingSeen);
  void DrainReports();
  void Progress(const updates::InstallProgress& report);
  std::string Speed(std::int64_t fetched);
  void Stopped();
  void Finish(const updates::InstallOutcome& outcome);
  void Describe(const updates::InstallOutcome& outcome);
  void NoToken(updates::DownloadTokenProblem problem);
  void Hand(const std::optional<updates::InstallOutcome>& outcome, const std::optional<updates::RunFacts>& facts);
  void Withdraw();
  base::Job FollowUp(const std::optional<updates::InstallOutcome>& outcome);
  base::Job StageLauncherAsync();
  void StagingEnded(const updates::LauncherOutcome& outcome);

  const std::shared_ptr<updates::IGameInstall> engine_;
  const Clock clock_;
  std::shared_ptr<base::UiInvoker> invoker_;
  const TokenProblemSource tokenProblem_;
  const Now now_;
  const std::shared_ptr<Mailbox> mailbox_;

  mutable std::mutex runningMutex_;
  std::function<bool()> gameRunning_;
  Handoff handoff_;
  std::function<void()> stopOnHalt_;
  std::string startProblem_;

  InstallState state_ = InstallState::Checking;
  std::string message_;
  std::string carry_;
  std::optional<std::string> current_;
  std::optional<std::string> version_;
  RunRequest runKind_ = RunRequest::Check;
  updates::RunKind reported_ = updates::RunKind::Check;
  updates::TokenProblem tokenKind_ = updates::TokenProblem::None;
  std::optional<std::stop_source> runStop_;
  std::optional<std::stop_source> stagingStop_;
  base::Job runJob_ = base::Job::Completed();
  base::Job stagingJob_ = base::Job::Completed();
  std::string restartProblem_;
  bool restarting_ = false;
  bool halted_ = false;
  bool stagingBarred_ = false;
  bool checkPassed_ = false;
  bool completed_ = false;
  bool downloadDone_ = false;
  bool failedInVerify_ = false;
  bool stoppedUpdateHold_ = false;
  bool launcherUpdateNeeded_ = false;
  std::optional<updates::InstallProgress> progress_;
  std::optional<updates::InstallProgress> downloadSnapshot_;
  std::optional<updates::InstallProgress> verifySnapshot_;
  std::chrono::steady_clock::time_point runStart_{};
  std::optional<std::string> heldDamageVersion_;
  std::int32_t heldDamageCount_ = 0;
  std::optional<std::int64_t> staged_;
  std::optional<std::int64_t> announced_;
  std::optional<base::OffsetDateTime> lastCheck_;
  updates::InstallStats lastStats_;
  std::vector<std::pair<std::int64_t, std::chrono::steady_clock::time_point>> speedSamples_;
  std::string speedText_;
  std::string completedLine_;
  // Runs that will never answer keep their end here, neither kept nor broken.
  std::vector<std::shared_ptr<std::promise<void>>> unanswered_;

  base::Signal<> changed_;
};

}  // namespace velkorand::launcher::core::install
