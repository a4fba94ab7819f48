/*
 * Builds the machinery behind the game panel and joins it to the account side, the picker and the
 * launcher's end. Create chains a runner, an engine, the install flow and the play flow into one
 * view model; CreateCheckout does the same for a checkout. StartAsync begins a check, while
 * FollowAccount and FollowChannel turn property changes into checks, cancellations and the
 * signed-out display. The installer's run thread re-reads the picker through the UI invoker, using
 * waits that give up when the run is stopped. StopFlow and StopCheckout do nothing until a create
 * call has filled their members.
 */
#include "launcher/app/compose/Installs.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>

#include <chrono>
#include <future>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <system_error>
#include <utility>

#include "launcher/core/base/Cancelled.h"
#include "launcher/core/files/GameRootRule.h"
#include "launcher/core/files/LauncherPaths.h"
#include "launcher/core/files/SettingsStore.h"
#include "launcher/core/install/CheckoutEngine.h"
#include "launcher/core/install/FakeInstall.h"
#include "launcher/core/launch/BuildToolSearch.h"
#include "launcher/core/launch/PlayFlow.h"
#include "launcher/core/net/AccountHttp.h"
#include "launcher/core/packaging/MacBundleSwap.h"
#include "launcher/core/updates/BuiltInKeys.h"
#include "launcher/core/updates/ChannelSources.h"
#include "launcher/core/updates/DownloadsClient.h"
#include "launcher/core/updates/ManifestAcceptance.h"
#include "launcher/core/updates/SequenceStore.h"

namespace velkorand::launcher {

namespace {

using core::install::InstallFlow;
using core::install::InstallState;
using core::updates::TokenProblem;

void StandardOutputLine(std::string_view line) { std::cout << line << '\n'; }
void StandardErrorLine(std::string_view line) { std::cerr << line << '\n'; }

// The elapsed time of a stopwatch started now, as the install flow's monotonic clock.
InstallFlow::Clock Stopwatch() {
  // Readings count from this moment: three seconds later the clock reads three seconds past its
  // epoch. They compare only with readings of the same stopwatch.
  const auto start = std::chrono::steady_clock::now();
  return [start] { return std::chrono::steady_clock::time_point(std::chrono::steady_clock::now() - start); };
}

// Waits for `job` while the installer's run may ask to stop.
void WaitUnlessStopped(const core::base::Job& job, std::stop_token stop) {
  // The wait goes in 50 ms slices so that a stop request is noticed between them. Giving up
  // abandons only the wait; the job itself is not cancelled here.
  while (!job.WaitFor(std::chrono::milliseconds(50))) {
    if (stop.stop_requested()) throw core::base::Cancelled();
  }
  // The job has ended by now; this last call is there to pass its failure on to the caller.
  job.Wait();
}

// The same wait for a value. get() hands over the answer or rethrows the exception its promise was
// given, which is how a failure on the UI thread reaches the installer's run.
template <typename T>
T WaitUnlessStopped(std::future<T> future, std::stop_token stop) {
  while (future.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
    if (stop.stop_requested()) throw core::base::Cancelled();
  }
  return future.get();
}

}  // namespace

// A machine without a platform identifier gets the word "unsupported", so callers have a plain
// string to pass on rather than a missing one to handle.
std::string Installs::PlatformId() {
  // The system's architecture, not this program's: the game is built for the machine.
  return core::updates::ManifestAcceptance::PlatformId(core::files::LauncherPaths::CurrentOs,
                                                       core::updates::ManifestAcceptance::OsArchitecture())
      .value_or("unsupported");
}

core::launch::LaunchSettings Installs::LaunchSettingsFor(const std::string& platformId, TargetFunction target,
                                                         core::files::LoadedSettings& settings) {
  // The closure below keeps this bare pointer and reads through it at each call, so the settings
  // must outlive whatever holds the launch settings, and a later edit is seen by the next read.
  core::files::LoadedSettings* shared = &settings;
  return core::launch::LaunchSettings{
      platformId, std::move(target), [shared]() -> std::optional<std::string> {
        // The launch-options editor changes the shared settings in place, under this lock.
        std::lock_guard fields(core::files::SettingsStore::FieldsLock());
        // The copy is made before the lock is released, so the caller's text cannot change under
        // it.
        return shared->Settings.LaunchOptions;
      }};
}

// The order follows the dependencies: the runner comes first because the installer asks it which
// folders are in use, then the engine, the flow over the engine, and the play flow over runner and
// flow. The returned reference lasts until another create call replaces install_ or this object
// goes.
InstallViewModel& Installs::Create(const core::files::LauncherPaths& paths, core::files::LoadedSettings& settings,
                                   std::shared_ptr<core::updates::AccountDownloadCredential> credential,
                                   TargetFunction target, ChannelFunction channel,
                                   core::updates::ChannelRefusal refusal,
                                   std::shared_ptr<core::updates::InstallReporter> reporter, const Process& process) {
  const InstallFlow::Clock clock = Stopwatch();
  // The root is settled once, and runner and engine share it; a data folder changed in the
  // settings afterwards does not reach machinery already built.
  const std::string folder = core::files::GameRootRule::Choose(settings.Settings.DataRoot, paths.DefaultDataRoot,
                                                               core::files::LauncherPaths::HomeFolder())
                                 .Root;
  const core::updates::GameRoot root(folder);
  const std::string platform = PlatformId();
  const Log lines = process.Lines ? process.Lines : Log(&StandardOutputLine);
  auto runner = std::make_shared<core::launch::GameRunner>(
      root, LaunchSettingsFor(platform, std::move(target), settings), lines,
      core::files::LauncherPaths::Join(core::files::LauncherPaths::SeparatorOf(core::files::LauncherPaths::CurrentOs),
                                       paths.Settings, {"running-games"}));

  std::shared_ptr<core::updates::IGameInstall> engine;
  std::optional<std::string> current;
  // The fake engine takes its current version from the scenario, so the pointer in the game root
  // is not read for it.
  if (process.Fake) {
    engine = std::make_shared<core::install::FakeInstall>(*process.Fake);
    current = core::install::FakeInstall::CurrentFor(*process.Fake);
  } else {
    engine = Engine(root, paths, credential, std::move(channel), std::move(refusal), platform, runner, process.Stager,
                    process.LauncherBuild);
    const core::updates::PointerReading pointer = root.TryReadPointer("current");
    // A pointer that cannot be read leaves current empty, and the flow starts without a current
    // version.
    if (pointer.Ok) current = pointer.Folder;
  }

  // The flow asks for the token problem through this function at the time it needs it; without a
  // credential the answer is none.
  std::shared_ptr<InstallFlow> flow = InstallFlow::Create(
      engine, current, clock, process.Invoker,
      [credential]() -> std::optional<core::updates::DownloadTokenProblem> {
        if (!credential) return std::nullopt;
        return credential->Problem();
      });
  // Set before the view model is made, so the model is built over a flow that already carries the
  // message.
  if (process.CantWriteBuild) {
    flow->SetStartProblem(core::packaging::MacBundleSwap::CantWriteMessage(*process.CantWriteBuild));
  }
  // Scripted runs are not reported, as their outcome says nothing about a real install.
  if (!process.Fake && reporter) Report(*flow, reporter);
  auto play = core::launch::PlayFlow::Create(runner, flow, process.Invoker, std::nullopt);
  install_ = std::make_unique<InstallViewModel>(flow, play, process.Restart);
  // Functions handed out earlier by GameRunning look the flow up in flow_, so they start to see it
  // from here on.
  flow_->Publish(flow);
  return *install_;
}

// Every collaborator the closures need is captured by shared pointer or moved in, so the installer
// can outlive this call. The release keys and the launcher's build travel in the options, and the
// build also goes to the source factory.
std::shared_ptr<core::updates::GameInstaller> Installs::Engine(
    core::updates::GameRoot root, const core::files::LauncherPaths& paths,
    std::shared_ptr<core::updates::AccountDownloadCredential> credential, ChannelFunction channel,
    core::updates::ChannelRefusal refusal, const std::string& platformId,
    const std::shared_ptr<core::launch::GameRunner>& runner, std::shared_ptr<core::updates::ILauncherStager> stager,
    std::int64_t launcherBuild) {
  core::updates::InstallOptions options{platformId, launcherBuild, core::updates::BuiltInKeys::Release()};
  auto sources = std::make_shared<core::updates::ChannelSources>(
      std::move(channel), std::move(credential),
      core::updates::ChannelSources::DefaultFactory(
          std::shared_ptr<core::net::IHttpHandler>(core::net::AccountHttp::DownloadsHandler(&StandardOutputLine)),
          &StandardOutputLine, launcherBuild),
      std::move(refusal));
  auto sequences = std::make_shared<core::updates::SequenceStore>(paths.Settings);
  // The installer is given a function rather than one source, so the source is settled when it
  // asks and not when it is built.
  auto installer = std::make_shared<core::updates::GameInstaller>(
      std::move(root), [sources] { return sources->Current(); }, sequences, std::move(options),
      [] { return std::chrono::system_clock::now(); },
      [runner](const std::string& folder) { return runner->InUse(folder); }, std::move(stager));
  // The game held its version folder; once it is gone, what the installer left may go too.
  runner->Exited().Connect([weak = std::weak_ptr(installer)](core::launch::IGameRun&) {
    // The installer's in-use check owns the runner, so a strong pointer here would close a ring
    // and neither would be freed. Once the installer is gone the lock fails and the exit is
    // ignored.
    if (const auto alive = weak.lock()) alive->CleanUp();
  });
  return installer;
}

// The same chain as Create, with the runner kept in checkoutRunner_ so that StopCheckout can reach
// it later. A given engine is used as it stands; without one a CheckoutEngine is made. The flow
// gets no current version.
InstallViewModel& Installs::CreateCheckout(core::files::LoadedSettings& settings, const core::launch::CheckoutMode& mode,
                                           TargetFunction target, std::function<bool()> signedIn, Log lines,
                                           std::shared_ptr<core::updates::IGameInstall> engine,
                                           std::shared_ptr<core::base::UiInvoker> invoker) {
  const int os = core::files::LauncherPaths::CurrentOs;
  checkoutRunner_ = std::make_shared<core::launch::CheckoutRunner>(
      mode, LaunchSettingsFor("", std::move(target), settings),
      [os] {
        // The search happens when the runner calls this function, not while the machinery is
        // built.
        return core::launch::BuildToolSearch::Find(os, &core::files::LauncherPaths::ProcessEnvironment,
                                                   core::files::LauncherPaths::HomeFolder(),
                                                   [](const std::string& path) {
                                                     std::error_code error;
                                                     // With the error code, a path that cannot be
                                                     // examined answers false instead of throwing out of
                                                     // the search.
                                                     return std::filesystem::is_regular_file(path, error);
                                                   });
      },
      lines ? std::move(lines) : Log(&StandardOutputLine), std::move(signedIn));
  if (!engine) engine = std::make_shared<core::install::CheckoutEngine>();
  // This clock stands still at its epoch, so a span measured with it is zero.
  std::shared_ptr<InstallFlow> flow = InstallFlow::Create(
      engine, std::nullopt, [] { return std::chrono::steady_clock::time_point(); }, invoker);
  // A checkout with a problem is still checkout mode: Play stays off, with no runner.
  std::shared_ptr<core::launch::IGameRun> play = mode.Problem ? nullptr : checkoutRunner_;
  auto playFlow = core::launch::PlayFlow::Create(play, flow, invoker, mode.Checkout.value_or(""));
  // The empty functions only hold the places before mode, which is the last argument.
  install_ = std::make_unique<InstallViewModel>(flow, playFlow, InstallViewModel::RestartFunction{},
                                                InstallViewModel::Clock{}, InstallViewModel::After{}, mode);
  flow_->Publish(flow);
  return *install_;
}

// The function captures the shared cell and not this object, so it may be taken before the
// machinery exists and kept after it is gone; in both cases it answers false. The locked pointer
// keeps the flow alive for the length of one question.
std::function<bool()> Installs::GameRunning() const {
  return [published = flow_] {
    const std::shared_ptr<const std::weak_ptr<InstallFlow>> taken = published->Take();
    const std::shared_ptr<InstallFlow> flow = taken ? taken->lock() : nullptr;
    return flow != nullptr && flow->GameRunning();
  };
}

// Runs on the UI thread and must keep handling events while it waits: work the flow posts through
// the invoker could not run otherwise, and the wait would use up its budget. When the budget ends
// first, it returns with the flow still stopping.
void Installs::StopFlow(std::chrono::milliseconds budget) {
  if (!install_) return;
  const std::shared_future<bool> stopped = install_->Flow().StopAllAsync();
  const auto deadline = std::chrono::steady_clock::now() + budget;
  while (stopped.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready &&
         std::chrono::steady_clock::now() < deadline) {
    // Each turn handles events for up to 20 ms before the stop and the deadline are looked at
    // again, so a slow event handler can carry the wait past the budget.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
}

// The runner is null unless CreateCheckout has run. App takes this step after StopFlow and before
// the invoker closes.
void Installs::StopCheckout() {
  if (checkoutRunner_) checkoutRunner_->Stop();
}

std::optional<core::launch::CheckoutMode> Installs::ReadCheckout(
    const std::vector<std::string>& arguments, const core::launch::CheckoutMode::Environment& environment,
    const Log& lines) {
  std::optional<core::launch::CheckoutMode> mode = core::launch::CheckoutMode::Read(arguments, environment);
  if (!mode) return std::nullopt;
  // The two branches make a temporary copy, which the reference keeps alive until the function
  // returns.
  const Log& sink = lines ? lines : Log(&StandardOutputLine);
  // A mode with a problem is logged and still returned, so the caller stays in checkout mode with
  // Play off instead of turning to the installer.
  if (mode->Problem) {
    sink("[LAUNCHER] checkout mode, Play off: " + *mode->Problem);
  } else {
    sink("[LAUNCHER] checkout mode: " + mode->Checkout.value_or("") + " with " + mode->Godot.value_or(""));
  }
  return mode;
}

// The three closures share the reporter, so it lives as long as the flow or the timer holds one of
// them.
void Installs::Report(InstallFlow& flow, std::shared_ptr<core::updates::InstallReporter> reporter) {
  flow.SetHandoff([reporter](const core::updates::RunEnd& end) { reporter->Ended(end); });
  flow.SetStopOnHalt([reporter] { reporter->Stop(); });
  // The old timer is destroyed before the new one is built; assigning alone would let both exist
  // for a moment.
  reportTimer_.reset();
  reportTimer_ = std::make_unique<core::updates::InstallReportTimer>([reporter] { reporter->SendAsync(); });
}

core::packaging::RestartResult Installs::Restart(const std::optional<std::string>& launcherDir,
                                                 const std::function<void()>& releaseLock,
                                                 const std::function<core::instance::LockAttempt()>& retakeLock) {
  // Without a launcher directory there is nothing to start again, so the answer comes before
  // either lock function is called and the lock stays held.
  if (!launcherDir) {
    return {core::packaging::RestartOutcome::StayedOpen, std::string(NoLauncherDirectory)};
  }
  return core::packaging::LauncherRestart::Run(
      *launcherDir, core::files::LauncherPaths::CurrentOs, releaseLock, retakeLock,
      &core::packaging::LauncherRestart::StartDetached,
      [] {
        // exit asks the event loop to return rather than ending the process, so the code after the
        // loop still runs.
        if (QCoreApplication::instance() != nullptr) QCoreApplication::exit(0);
      },
      [](const std::string& line) { StandardErrorLine(line); });
}

core::base::Job Installs::StartAsync(InstallViewModel& install, std::optional<std::string> fake,
                                    std::shared_ptr<core::base::UiInvoker> invoker) {
  std::shared_ptr<InstallFlow> flow = install.SharedFlow();
  // CheckAsync lifts the hold a stopped update left when no run is under way, then checks.
  core::base::Job check = flow->CheckAsync();
  // Only the "downloading" scenario goes on to an update; with another scenario, or with none, the
  // caller gets the check's own job.
  if (fake != std::optional<std::string>("downloading")) return check;
  // The update may start only once the check has ended, on the UI thread like every run.
  return core::base::Job::Start("fake download", [check, flow, invoker] {
    check.Wait();
    auto update = std::make_shared<std::promise<core::base::Job>>();
    std::future<core::base::Job> started = update->get_future();
    invoker->Post([flow, update] { update->set_value(flow->RunAsync(core::install::RunRequest::Update)); });
    // get() yields the run's job once the UI thread has started it, and Wait then lasts until that
    // run ends, so the returned job covers the check and the update.
    started.get().Wait();
  });
}

// Works on changes of the signed-in answer and not on single notifications. While a session is
// restored the answer is false; when IsRestoring drops with a person signed in it becomes true and
// start is called once. A repeated notification finds the same answer and reaches only showIdle,
// which does nothing for a signed-in person.
void Installs::FollowAccount(InstallViewModel& install, AccountViewModel& account,
                             std::shared_ptr<core::updates::AccountDownloadCredential> credential, StartFunction start,
                             std::shared_ptr<core::updates::InstallReporter> reporter) {
  struct State {
    bool SignedIn = false;
  };
  auto state = std::make_shared<State>();
  QPointer<InstallViewModel> model(&install);
  QPointer<AccountViewModel> person(&account);
  // The flow's own event must not keep the flow alive.
  const std::weak_ptr<InstallFlow> flow = install.SharedFlow();
  const auto signedIn = [person] { return person && !person->IsRestoring() && person->IsSignedIn(); };
  // This is not simply the opposite of signedIn: during a restore neither holds, so the panel does
  // not show signed out before the outcome is known.
  const auto showIdle = [person, flow] {
    const std::shared_ptr<InstallFlow> alive = flow.lock();
    if (alive && person && !person->IsRestoring() && !person->IsSignedIn()) alive->ShowSignedOut();
  };

  state->SignedIn = signedIn();
  account.PropertyChanged.Connect(
      [state, model, flow, credential, start, reporter, signedIn, showIdle](const std::string& name) {
        if (name != "IsSignedIn" && name != "IsRestoring") return;
        const bool now = signedIn();
        if (now != state->SignedIn) {
          state->SignedIn = now;
          if (now) {
            if (model) start(*model);
            return;
          }
          // The credential and the reporter are told first, so whatever the cancelling sets off
          // already meets the signed-out state.
          if (credential) credential->Clear();
          if (reporter) reporter->SignedOut();
          if (const std::shared_ptr<InstallFlow> alive = flow.lock()) alive->CancelAll();
        }
        showIdle();
      });
  install.Flow().Changed().Connect([person, flow, credential = std::weak_ptr(credential), showIdle] {
    const std::shared_ptr<InstallFlow> alive = flow.lock();
    if (!person || !alive) return;
    // A run may still change the flow after the person has signed out; the signed-out display is
    // then put back.
    if (person->IsRestoring() || !person->IsSignedIn()) {
      showIdle();
      return;
    }
    // The account service refused the session while a run asked for a download token.
    if (alive->State() == InstallState::NoDownloadToken && alive->TokenProblemKind() == TokenProblem::SignedOut) {
      const std::shared_ptr<core::updates::AccountDownloadCredential> held = credential.lock();
      person->SessionEnded(held ? held->Problem().Words : std::string());
    }
  });
  // Comes last, so that both handlers are already connected when the first start sets off changes.
  if (!state->SignedIn) {
    showIdle();
  } else {
    start(install);
  }
}

// The wrapped function owns this record, which must itself be held by a shared pointer for
// shared_from_this to work. The channel is read before the lock is taken, so a slow read does not
// hold up LastRead, and a read that throws leaves the earlier record in place.
Installs::ChannelFunction Installs::ChannelReads::Recording(ChannelFunction channel) {
  return [self = shared_from_this(), channel = std::move(channel)]() -> std::optional<core::account::GrantedChannel> {
    std::optional<core::account::GrantedChannel> answer = channel ? channel() : std::nullopt;
    std::lock_guard lock(self->mutex_);
    self->last_ = answer;
    return answer;
  };
}

// Answers false until a first read has been recorded.
bool Installs::ChannelReads::LastRead(const std::optional<core::account::GrantedChannel>& channel) const {
  std::lock_guard lock(mutex_);
  return last_.has_value() && *last_ == channel;
}

// Checks again when the picker's channel changes, but not on top of a run: a change that arrives
// during one is remembered in Pending and taken up by the flow's own event once the run has ended.
// reads may be null, and then a remembered change is checked without comparing.
void Installs::FollowChannel(InstallFlow& flow, ServersViewModel& servers, CheckFunction check,
                             std::shared_ptr<const ChannelReads> reads) {
  struct State {
    std::optional<core::account::GrantedChannel> Channel;
    bool Unavailable = false;
    bool Pending = false;
    CheckFunction Check;
  };
  // The picker's handler owns the state and with it the check, which may hold the flow; the
  // flow's own event only looks the state up, so the flow never keeps itself alive through it.
  auto state = std::make_shared<State>();
  state->Channel = servers.Downloads();
  state->Unavailable = servers.ChannelUnavailable();
  state->Check = std::move(check);
  QPointer<ServersViewModel> picker(&servers);
  const std::weak_ptr<InstallFlow> weak = std::static_pointer_cast<InstallFlow>(flow.shared_from_this());
  // Pending is a flag and not a count, so two changes during one run lead to a single check after
  // it.
  const auto ask = [weak](State& followed) {
    const std::shared_ptr<InstallFlow> shared = weak.lock();
    if (!shared) return;
    if (shared->IsRunning()) {
      followed.Pending = true;
      return;
    }
    // Lowered before the check, which may raise the flow's event again at once; that event must
    // not find the flag still up and ask a second time.
    followed.Pending = false;
    followed.Check();
  };
  servers.PropertyChanged.Connect([state, picker, ask](const std::string& name) {
    if (name != "Downloads" || !picker) return;
    const std::optional<core::account::GrantedChannel> channel = picker->Downloads();
    const bool unavailable = picker->ChannelUnavailable();
    // For the same channel, availability going from true to false is recorded without a check,
    // while its return brings one. A different channel is checked even when it is marked
    // unavailable.
    const bool same = channel == state->Channel;
    if (same && unavailable == state->Unavailable) return;
    state->Channel = channel;
    state->Unavailable = unavailable;
    // A channel the downloads service just refused is not checked again for that refusal.
    if (picker->IsSignedIn() && !(same && unavailable)) ask(*state);
  });
  flow.Changed().Connect([followed = std::weak_ptr(state), picker, weak, ask, reads] {
    const std::shared_ptr<State> state = followed.lock();
    if (!state) return;
    if (!picker || !picker->IsSignedIn()) {
      // A change left over from a signed-in person must not lead to a check after the sign-out.
      state->Pending = false;
      return;
    }
    const std::shared_ptr<InstallFlow> shared = weak.lock();
    // The event also comes while a run is still going, so the flag stays up until one arrives with
    // no run under way.
    if (!state->Pending || !shared || shared->IsRunning()) return;
    // The sign-in's own check usually reads the account's first channel after it arrived: that
    // channel is checked already, and a second check would only ask the service again.
    if (reads && reads->LastRead(picker->Downloads())) {
      state->Pending = false;
      return;
    }
    ask(*state);
  });
}

core::base::Job Installs::GrantsChangedAsync(core::updates::AccountDownloadCredential& credential,
                                             ServersViewModel& servers) {
  // What the credential held under the old grants goes before the picker is read again, so nothing
  // that read sets off can use it.
  credential.DropAll();
  if (servers.IsSignedIn()) return servers.ReadAsync();
  // Signed out there is nothing to read; a finished job lets the caller wait the same way in both
  // cases.
  return core::base::Job::Completed();
}

core::updates::ChannelRefusal Installs::Refusal(ServersViewModel& servers,
                                                std::shared_ptr<core::base::UiInvoker> invoker) {
  QPointer<ServersViewModel> picker(&servers);
  core::updates::ChannelRefusal refusal;
  // Asked on the installer's run thread: the picker is a UI object, so every step runs there.
  refusal.ReselectAsync = [picker, invoker](std::stop_token stop) -> core::updates::Reselection {
    // Starts as a finished job, so the second wait below returns at once when the picker is gone
    // or signed out and no read was begun.
    auto read = std::make_shared<core::base::Job>(core::base::Job::Completed());
    // Two waits are needed: this one ends when the UI thread has begun the read, the next when the
    // read itself is over.
    WaitUnlessStopped(invoker->Invoke([picker, read, stop] {
      if (picker && picker->IsSignedIn()) *read = picker->ReadAsync(stop);
    }), stop);
    WaitUnlessStopped(*read, stop);  // a failed re-read fails the answer
    auto answer = std::make_shared<std::promise<core::updates::Reselection>>();
    std::future<core::updates::Reselection> answered = answer->get_future();
    // A second trip to the UI thread, made only after the read, so that channel, grants and
    // generation are taken in one step and belong together.
    invoker->Post([picker, invoker, answer] {
      try {
        core::updates::Reselection reselection;
        if (picker) {
          reselection.Selected = picker->Downloads();
          std::optional<core::account::AccountGrants> grants = picker->Grants();
          const std::int32_t generation = picker->SignInGeneration();
          // The mark carries the grants and generation seen with this answer, so the picker can
          // judge it by them and not by what holds when the mark arrives.
          reselection.MarkUnavailableAsync = [picker, invoker, grants, generation](core::account::Channel channel,
                                                                                   std::stop_token markStop) {
            WaitUnlessStopped(invoker->Invoke([picker, grants, generation, channel] {
              if (picker) picker->MarkUnavailable(channel, grants, generation);
            }), markStop);
          };
        } else {
          // An empty action lets the run call the mark without testing for it.
          reselection.MarkUnavailableAsync = [](core::account::Channel, std::stop_token) {};
        }
        answer->set_value(std::move(reselection));
      } catch (...) {
        // Handed to the waiting run thread instead of escaping into the UI event loop.
        answer->set_exception(std::current_exception());
      }
    });
    return WaitUnlessStopped(std::move(answered), stop);
  };
  refusal.IsUnavailable = [picker](core::account::Channel channel) {
    // Any thread: the picker keeps its marks for readers elsewhere.
    return picker && picker->IsUnavailable(channel);
  };
  return refusal;
}

}  // namespace velkorand::launcher
