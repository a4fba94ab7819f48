#pragma once
// The presenter behind the PLAY button: whether Play may be pressed, what its caption reads and
// which problem the last press left. It starts the run through its runner and, once the game has
// exited, lets the install panel refresh and, for the installed game, check for an update.
//
// Lives on the UI thread: every member is used there. The runners' notifications arrive on
// worker threads and are moved to the UI thread through the invoker the wiring gives (held by the
// flow and its work); the end of a checkout start passes through it too.
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "launcher/core/base/Job.h"
#include "launcher/core/base/Signal.h"
#include "launcher/core/base/UiInvoker.h"
#include "launcher/core/launch/IGameRun.h"
#include "launcher/core/launch/IInstallFlow.h"

namespace velkorand::launcher::core::launch {

class PlayFlow : public std::enable_shared_from_this<PlayFlow> {
 public:
  // `runner`: the GameRunner, the CheckoutRunner, or none when checkout mode has a problem.
  // `checkoutName`: the checkout folder's path in checkout mode, none otherwise. Adopts a game an
  // earlier launcher left running when the runner is the installed game's.
  static std::shared_ptr<PlayFlow> Create(std::shared_ptr<IGameRun> runner, std::shared_ptr<IInstallFlow> install,
                                          std::shared_ptr<base::UiInvoker> ui, std::optional<std::string> checkoutName);
  ~PlayFlow();
  PlayFlow(const PlayFlow&) = delete;
  PlayFlow& operator=(const PlayFlow&) = delete;

  bool CanPlay() const;
  std::string Caption() const;
  bool HasMessage() const { return !message_.empty(); }
  const std::string& Message() const { return message_; }

  // The PLAY button's command. Answers the end of a checkout start (a finished job otherwise),
  // which ends with a step on the UI thread.
  base::Job Play();

  // Raised whenever the install flow raises its Changed.
  base::Signal<>& Changed() { return changed_; }

 private:
  PlayFlow(std::shared_ptr<IGameRun> runner, std::shared_ptr<IInstallFlow> install,
           std::shared_ptr<base::UiInvoker> ui, std::optional<std::string> checkoutName);
  void Wire();
  bool RunActive() const;
  base::Job Finish(std::shared_future<std::optional<std::string>> start);
  void Ended(std::optional<std::string> problem);
  void AfterExit();

  const std::shared_ptr<IGameRun> runner_;
  const std::shared_ptr<IInstallFlow> install_;
  std::shared_ptr<base::UiInvoker> ui_;
  const std::optional<std::string> checkoutName_;

  std::string message_;
  bool building_ = false;
  base::Signal<> changed_;

  base::Signal<>::Connection installChanged_ = 0;
  base::Signal<IGameRun&>::Connection runnerExited_ = 0;
};

}  // namespace velkorand::launcher::core::launch
