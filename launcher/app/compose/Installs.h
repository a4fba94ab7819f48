#pragma once
// Builds the install and play machinery behind the game panel once the window exists (the game
// folder, the game runner, the install engine, the install flow with its reports, the play flow
// and the install panel's view model) and owns it for the window's lifetime; the helpers tie it
// to the account and the selected channel: a sign-in starts a check, a sign-out stops everything
// and shows the signed-out panel, a changed channel starts a check once the run under way has
// ended, a refused channel is read again through the picker, and a redeemed grant code drops the
// cached download tokens.
//
// Everything here is called on the UI thread, except what the channel refusal answers (the
// installer's run thread asks it; it hands its work to the UI thread and waits) and the report
// timer's sends (its own thread, which the destruction stops and joins). The composition stops
// the flow before it destroys this object: the machinery's workers hold what they use.
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/app/account/AccountViewModel.h"
#include "launcher/app/main/InstallViewModel.h"
#include "launcher/app/main/ServersViewModel.h"
#include "launcher/core/base/BuildConfig.h"
#include "launcher/core/account/AccountGrants.h"
#include "launcher/core/base/Job.h"
#include "launcher/core/base/Snapshot.h"
#include "launcher/core/base/UiInvoker.h"
#include "launcher/core/files/LauncherPaths.h"
#include "launcher/core/files/LauncherSettings.h"
#include "launcher/core/install/InstallFlow.h"
#include "launcher/core/instance/InstanceLock.h"
#include "launcher/core/launch/CheckoutMode.h"
#include "launcher/core/launch/CheckoutRunner.h"
#include "launcher/core/launch/GameRunner.h"
#include "launcher/core/launch/LaunchSettings.h"
#include "launcher/core/launch/LaunchTarget.h"
#include "launcher/core/packaging/LauncherRestart.h"
#include "launcher/core/updates/AccountDownloadCredential.h"
#include "launcher/core/updates/ChannelRefusal.h"
#include "launcher/core/updates/GameInstaller.h"
#include "launcher/core/updates/GameRoot.h"
#include "launcher/core/updates/IGameInstall.h"
#include "launcher/core/updates/ILauncherStager.h"
#include "launcher/core/updates/InstallReportTimer.h"
#include "launcher/core/updates/InstallReporter.h"

namespace velkorand::launcher {

class Installs {
 public:
  using TargetFunction = std::function<std::optional<core::launch::LaunchTarget>()>;
  using ChannelFunction = std::function<std::optional<core::account::GrantedChannel>()>;
  using StartFunction = std::function<core::base::Job(InstallViewModel& install)>;
  using CheckFunction = std::function<void()>;
  using Log = std::function<void(std::string_view line)>;

  // What the install runs last read of the selected channel. A run reads the channel when it
  // needs it, so a channel that arrives while a run is under way may already be the one it used.
  class ChannelReads : public std::enable_shared_from_this<ChannelReads> {
   public:
    // `channel`, recording each answer (the answered function holds this record).
    ChannelFunction Recording(ChannelFunction channel);
    // Whether the latest read answered `channel` (false before any read).
    bool LastRead(const std::optional<core::account::GrantedChannel>& channel) const;

   private:
    mutable std::mutex mutex_;
    // None before the first read; then the latest answer (itself none when no channel was selected).
    std::optional<std::optional<core::account::GrantedChannel>> last_;
  };

  static constexpr std::string_view NoLauncherDirectory = "no launcher directory";

  // What the machinery takes from the start-up besides the Part's collaborators.
  struct Process {
    std::shared_ptr<core::base::UiInvoker> Invoker;           // the UI thread's
    std::shared_ptr<core::updates::ILauncherStager> Stager;   // none: no launcher staging
    InstallViewModel::RestartFunction Restart;                // the restart to update
    std::optional<std::int32_t> CantWriteBuild;               // a staged build /Applications refused
    std::optional<std::string> Fake;                          // the fake install scenario, if any
    Log Lines;                                                // none: standard output
    std::int32_t LauncherBuild = core::base::LauncherBuild;   // sent to the downloads service, held to the minimum
  };

  // Nothing made yet: the window's composition asks for one kind of machinery once.
  Installs() = default;
  ~Installs() = default;
  Installs(const Installs&) = delete;
  Installs& operator=(const Installs&) = delete;

  // The installed game's machinery, kept by this object. `reporter` may be none. `settings`
  // outlives this object.
  InstallViewModel& Create(const core::files::LauncherPaths& paths, core::files::LoadedSettings& settings,
                           std::shared_ptr<core::updates::AccountDownloadCredential> credential, TargetFunction target,
                           ChannelFunction channel, core::updates::ChannelRefusal refusal,
                           std::shared_ptr<core::updates::InstallReporter> reporter, const Process& process);

  // Checkout mode's machinery with its checkout runner, kept by this object. `engine` none: the
  // do-nothing engine of checkout mode.
  InstallViewModel& CreateCheckout(core::files::LoadedSettings& settings, const core::launch::CheckoutMode& mode,
                                   TargetFunction target, std::function<bool()> signedIn, Log lines,
                                   std::shared_ptr<core::updates::IGameInstall> engine,
                                   std::shared_ptr<core::base::UiInvoker> invoker);

  // The panel's view model; none before Create or CreateCheckout.
  InstallViewModel* Model() const { return install_.get(); }
  // Whether a game started from the panel is running (false before the machinery exists), as a
  // function any thread may call: it holds only what the machinery published, never this object.
  std::function<bool()> GameRunning() const;

  // Asks the flow to stop every run and serves the UI thread's events (the stop passes run there)
  // until it has, for at most `budget`. Nothing before the machinery exists.
  void StopFlow(std::chrono::milliseconds budget);
  // A checkout build or game ends with the launcher; an installed game is left running.
  void StopCheckout();

  // The real installer over the selected channel's downloads service; cleans the game folder
  // after each game exit.
  static std::shared_ptr<core::updates::GameInstaller> Engine(
      core::updates::GameRoot root, const core::files::LauncherPaths& paths,
      std::shared_ptr<core::updates::AccountDownloadCredential> credential, ChannelFunction channel,
      core::updates::ChannelRefusal refusal, const std::string& platformId,
      const std::shared_ptr<core::launch::GameRunner>& runner, std::shared_ptr<core::updates::ILauncherStager> stager,
      std::int64_t launcherBuild = core::base::LauncherBuild);

  // Launch options are read from the shared settings at each start.
  static core::launch::LaunchSettings LaunchSettingsFor(const std::string& platformId, TargetFunction target,
                                                        core::files::LoadedSettings& settings);

  static std::optional<core::launch::CheckoutMode> ReadCheckout(const std::vector<std::string>& arguments,
                                                                const core::launch::CheckoutMode::Environment& environment,
                                                                const Log& lines);

  // The restart to update over the start-up's lock and launcher folder.
  static core::packaging::RestartResult Restart(const std::optional<std::string>& launcherDir,
                                                const std::function<void()>& releaseLock,
                                                const std::function<core::instance::LockAttempt()>& retakeLock);

  // A check run (the stopped-update hold lifted when idle), then, in the fake "downloading"
  // scenario, an update run.
  static core::base::Job StartAsync(InstallViewModel& install, std::optional<std::string> fake,
                                    std::shared_ptr<core::base::UiInvoker> invoker);

  static void FollowAccount(InstallViewModel& install, AccountViewModel& account,
                            std::shared_ptr<core::updates::AccountDownloadCredential> credential, StartFunction start,
                            std::shared_ptr<core::updates::InstallReporter> reporter);
  // `reads` (may be none): a check postponed for a new channel is dropped when the run that ended
  // last read that very channel.
  static void FollowChannel(core::install::InstallFlow& flow, ServersViewModel& servers, CheckFunction check,
                            std::shared_ptr<const ChannelReads> reads = nullptr);
  static core::base::Job GrantsChangedAsync(core::updates::AccountDownloadCredential& credential,
                                            ServersViewModel& servers);
  static core::updates::ChannelRefusal Refusal(ServersViewModel& servers,
                                               std::shared_ptr<core::base::UiInvoker> invoker);

  // This machine's manifest platform id, or "unsupported".
  static std::string PlatformId();

 private:
  // Finished runs go to the reporter, a halt stops it, and this object's one report timer
  // (replacing any earlier one) makes it send every 600 s.
  void Report(core::install::InstallFlow& flow, std::shared_ptr<core::updates::InstallReporter> reporter);

  std::shared_ptr<core::base::Snapshot<std::weak_ptr<core::install::InstallFlow>>> flow_ =
      std::make_shared<core::base::Snapshot<std::weak_ptr<core::install::InstallFlow>>>();
  std::unique_ptr<core::updates::InstallReportTimer> reportTimer_;
  std::shared_ptr<core::launch::CheckoutRunner> checkoutRunner_;
  std::unique_ptr<InstallViewModel> install_;
};

}  // namespace velkorand::launcher
