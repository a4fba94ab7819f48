#pragma once
// Runs the game from a developer's checkout: builds the checkout's game project with its build
// tool ("dotnet build"), logging each line the build writes, then starts the Godot executable on
// the checkout's game folder with the same launch contract, pipe and token source as an installed
// game, and watches it until it exits. No running-game record is written for a checkout run.
//
// StartAsync starts on the UI thread and builds on a worker thread; the launch runs on that
// worker under the runner's lock. Stop (the launcher's exit, UI thread) takes the same lock, so
// it either kills the running build with everything it started, or keeps a build and a launch
// from happening at all. A game already started is left running. Own it in a std::shared_ptr.
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "launcher/core/base/ChildProcess.h"
#include "launcher/core/base/Job.h"
#include "launcher/core/base/Process.h"
#include "launcher/core/base/Signal.h"
#include "launcher/core/launch/CheckoutMode.h"
#include "launcher/core/launch/GamePipeServer.h"
#include "launcher/core/launch/GameProcess.h"
#include "launcher/core/launch/IGameRun.h"
#include "launcher/core/launch/LaunchSettings.h"

namespace velkorand::launcher::core::launch {

class CheckoutRunner final : public IGameRun, public std::enable_shared_from_this<CheckoutRunner> {
 public:
  using Log = std::function<void(std::string_view line)>;
  // The build tool's path, or none (the wiring passes BuildToolSearch::Find for this machine).
  using BuildToolFinder = std::function<std::optional<std::string>()>;
  // Whether the account is signed in now.
  using SignedIn = std::function<bool()>;
  // The problem that kept a start from starting the game, or none once it runs.
  using Outcome = std::shared_future<std::optional<std::string>>;

  CheckoutRunner(CheckoutMode mode, LaunchSettings settings, BuildToolFinder findBuildTool, Log log,
                 SignedIn signedIn);
  CheckoutRunner(const CheckoutRunner&) = delete;
  CheckoutRunner& operator=(const CheckoutRunner&) = delete;

  // Builds, then launches. Ends at once (a ready outcome) when a start is under way or a run is
  // going, when the mode has a problem or the launch options are refused.
  Outcome StartAsync();

  base::Signal<IGameRun&>& Exited() override { return exited_; }
  // A checkout can't start without its build: always throws std::logic_error.
  std::optional<std::string> Start() override;
  // The game was started and hasn't exited yet (and a checkout is named).
  bool Active() const override;
  // A start is under way: the build, or the launch after it.
  bool Building() const;

  // Kills a running build with all its descendants and keeps every later build and launch from
  // happening. Never clears.
  void Stop();

  // The watch of the latest game (a finished job before the first), for tests.
  base::Job Watch() const;

  // "The checkout's build failed (dotnet exited with code <code>), so the game wasn't started: see Logs."
  static std::string BuildFailed(int code);

 private:
  std::optional<std::string> BuildAndLaunch();
  std::optional<std::string> BuildAsync();
  std::optional<std::string> Launch();
  void LogOutput(int output, int error);
  void Watched(base::Process& process, const std::shared_ptr<GamePipeServer>& pipe,
               const GameProcess::Waited& waited);
  void Ended();

  const CheckoutMode mode_;
  const LaunchSettings settings_;
  const BuildToolFinder findBuildTool_;
  const Log log_;
  const SignedIn signedIn_;

  mutable std::mutex mutex_;
  base::ChildProcess* build_ = nullptr;  // the running build, owned by BuildAsync; none when none
  bool building_ = false;                // a start is under way
  bool started_ = false;                 // the game was started and hasn't exited
  bool stopped_ = false;                 // set once by Stop
  std::int32_t gameId_ = 0;
  base::Job watch_ = base::Job::Completed();

  base::Signal<IGameRun&> exited_;
};

}  // namespace velkorand::launcher::core::launch
