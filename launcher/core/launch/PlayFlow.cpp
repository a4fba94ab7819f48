/*
 * Turns the state of a runner and an install flow into the PLAY button's availability, caption and
 * message, and carries a press through to a started game. Refreshes take one path: the code emits
 * the install flow's Changed, and the handler connected in Wire passes it on as the flow's own. A
 * press ends at once through Ended or, while a checkout is still being built, later through
 * Finish, with building_ blocking further presses in between.
 */
#include "launcher/core/launch/PlayFlow.h"

#include <exception>
#include <new>

#include "launcher/core/base/ExceptionType.h"
#include "launcher/core/base/UiJob.h"
#include "launcher/core/launch/CheckoutRunner.h"
#include "launcher/core/launch/GameRunner.h"

namespace velkorand::launcher::core::launch {

std::shared_ptr<PlayFlow> PlayFlow::Create(std::shared_ptr<IGameRun> runner, std::shared_ptr<IInstallFlow> install,
                                           std::shared_ptr<base::UiInvoker> ui, std::optional<std::string> checkoutName) {
  std::shared_ptr<PlayFlow> flow(
      new PlayFlow(std::move(runner), std::move(install), std::move(ui), std::move(checkoutName)));
  // Wire needs weak_from_this, which stays empty until a shared_ptr owns the object, so it can't
  // run from the constructor.
  flow->Wire();
  return flow;
}

PlayFlow::PlayFlow(std::shared_ptr<IGameRun> runner, std::shared_ptr<IInstallFlow> install,
                   std::shared_ptr<base::UiInvoker> ui, std::optional<std::string> checkoutName)
    : runner_(std::move(runner)),
      install_(std::move(install)),
      ui_(std::move(ui)),
      checkoutName_(std::move(checkoutName)) {}

PlayFlow::~PlayFlow() {
  install_->Changed().Disconnect(installChanged_);
  if (runner_) runner_->Exited().Disconnect(runnerExited_);
}

void PlayFlow::Wire() {
  // The install flow may ask on any thread; the runner's state is safe to read anywhere.
  install_->SetGameRunning([runner = runner_] { return runner && runner->Active(); });
  const std::weak_ptr<PlayFlow> weak = weak_from_this();
  installChanged_ = install_->Changed().Connect([weak] {
    if (const std::shared_ptr<PlayFlow> self = weak.lock()) self->changed_.Emit();
  });
  if (!runner_) return;
  runnerExited_ = runner_->Exited().Connect([weak](IGameRun&) {
    // The lock here only reaches ui_. The posted step locks again, so a flow released in the
    // meantime is skipped instead of kept alive by the queue.
    const std::shared_ptr<PlayFlow> self = weak.lock();
    if (!self) return;
    // Handed over without waiting: the watch thread must never wait for the UI.
    self->ui_->Post([weak] {
      if (const std::shared_ptr<PlayFlow> flow = weak.lock()) flow->AfterExit();
    });
  });
  // Comes after the Exited connection, so the exit of an adopted game reaches AfterExit too.
  if (std::dynamic_pointer_cast<GameRunner>(runner_)) runner_->AdoptEarlier();
}

bool PlayFlow::RunActive() const { return runner_ && runner_->Active(); }

bool PlayFlow::CanPlay() const {
  if (!runner_ || RunActive() || building_) return false;
  // A checkout needs no installed version, but a halted install flow blocks both modes.
  return (checkoutName_ || install_->InstalledVersion()) && !install_->Halted();
}

std::string PlayFlow::Caption() const {
  if (checkoutName_) {
    if (!runner_) return "off: see the banner";
    if (RunActive()) return "running checkout";
    if (building_) return "building checkout";
    return "checkout " + *checkoutName_;
  }
  // The running version can differ from the installed one, so it is taken from the runner's
  // folder; when that is unknown the install flow's caption stands.
  if (RunActive()) {
    if (const auto game = std::dynamic_pointer_cast<GameRunner>(runner_)) {
      if (const std::optional<std::string> folder = game->RunningVersion()) {
        return "running version " + IInstallFlow::VersionOf(*folder);
      }
    }
  }
  return install_->PlayCaption();
}

base::Job PlayFlow::Play() {
  // A refused press leaves the last message in place. Passing this check also guarantees a runner
  // below.
  if (!CanPlay()) return base::Job::Completed();
  const auto checkout = std::dynamic_pointer_cast<CheckoutRunner>(runner_);
  if (checkoutName_ && checkout) {
    std::shared_future<std::optional<std::string>> start = checkout->StartAsync();
    // A zero wait only asks whether the start has already ended; one still pending must not block
    // the UI thread.
    if (start.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
      // Set before Changed is emitted, so listeners that ask again already see Play off and the
      // building caption.
      building_ = true;
      message_.clear();
      install_->Changed().Emit();
      return Finish(std::move(start));
    }
    Ended(start.get());
    return base::Job::Completed();
  }
  std::optional<std::string> problem;
  try {
    problem = runner_->Start();
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    // Only a checkout runner refuses a start like this; the wiring never pairs one without its
    // checkout name, and the button must not take the UI down if it did.
    problem = "The game couldn't be started (" + base::CurrentExceptionShortType() + ").";
  }
  Ended(std::move(problem));
  return base::Job::Completed();
}

void PlayFlow::Ended(std::optional<std::string> problem) {
  // No problem clears the message of an earlier press.
  message_ = problem.value_or("");
  install_->Changed().Emit();
}

base::Job PlayFlow::Finish(std::shared_future<std::optional<std::string>> start) {
  std::shared_ptr<PlayFlow> self = shared_from_this();
  return base::UiJob::Start(
      ui_, "play flow",
      [self, start]() -> base::UiJob::Apply {
        std::optional<std::string> problem;
        try {
          problem = start.get();
        } catch (const std::bad_alloc&) {
          // Running out of memory passes through, as composing a message would itself need an
          // allocation.
          throw;
        } catch (...) {
          problem = "The game couldn't be started (" + base::CurrentExceptionShortType() + ").";
        }
        return [self, problem] {
          // Cleared before Ended emits Changed; otherwise listeners would still read Play as off.
          self->building_ = false;
          self->Ended(problem);
        };
      },
      // Also when the start's end can't be had at all: Play must not stay off for good.
      [self] { self->building_ = false; });
}

void PlayFlow::AfterExit() {
  install_->Changed().Emit();
  if (!checkoutName_) install_->CheckAfterGameAsync();
}

}  // namespace velkorand::launcher::core::launch
