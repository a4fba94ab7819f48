#pragma once
// Runs the installed game: starts the version the game folder's "current" pointer names, with its
// pipe and its running-game record, watches it until it exits, and adopts a game that an earlier
// launcher left running. At most one run at a time. There is no way to stop the game: a running
// game outlives the launcher with its record, and the next launcher adopts it.
//
// Start and AdoptEarlier hold the runner's lock for their whole length (Start belongs to the UI
// thread); the watch takes it only to end the run and raises Exited outside it, on its own
// thread. InUse and RunningVersion may be asked on any thread. Own it in a std::shared_ptr: the
// watch keeps the runner alive until the game has exited.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/core/base/Job.h"
#include "launcher/core/base/Process.h"
#include "launcher/core/base/Signal.h"
#include "launcher/core/launch/GamePipeServer.h"
#include "launcher/core/launch/GameProcess.h"
#include "launcher/core/launch/IGameRun.h"
#include "launcher/core/launch/LaunchSettings.h"
#include "launcher/core/updates/GameRoot.h"

namespace velkorand::launcher::core::launch {

class GameRunner final : public IGameRun, public std::enable_shared_from_this<GameRunner> {
 public:
  using Log = std::function<void(std::string_view line)>;

  // `runningGames` is the "running-games" folder inside the launcher's settings folder.
  GameRunner(updates::GameRoot game, LaunchSettings settings, Log log, std::string runningGames);
  GameRunner(const GameRunner&) = delete;
  GameRunner& operator=(const GameRunner&) = delete;

  base::Signal<IGameRun&>& Exited() override { return exited_; }
  std::optional<std::string> Start() override;
  bool Active() const override { return RunningVersion().has_value(); }
  bool AdoptEarlier() override;

  // Whether a run of this launcher or of another one uses the version folder (the installer's
  // test before it deletes a version). Reads the records; never on the UI thread.
  bool InUse(const std::string& folder) const;
  // The version folder of the active run; none when idle.
  std::optional<std::string> RunningVersion() const;
  // The watch of the latest run (a finished job before the first), for shutdown and tests.
  base::Job Watch() const;

  // Waits for the process to exit on a worker thread, then ends the run and raises Exited.
  // `pipe` is the run's pipe server, none for an adopted game.
  base::Job WatchAsync(base::Process process, std::shared_ptr<GamePipeServer> pipe);

  // "The game wasn't started: <problem> Change Launch options in Settings."
  static std::string OptionsRefused(const std::string& problem);
  // The process's start on the wall clock in ticks; now when it can't be read.
  static std::int64_t StartedUtc(const base::Process& process);

 private:
  std::optional<std::string> Checked(const std::string& folder, std::string& launchFile) const;
  std::optional<std::string> Launch(const std::string& folder, const std::string& launchFile,
                                    const LaunchTarget& target, const std::vector<std::string>& arguments);
  bool Adopt();
  void SetRunning(std::optional<std::string> folder, std::int32_t processId);
  std::string VersionPath(const std::string& folder) const;
  void Watched(base::Process& process, const std::shared_ptr<GamePipeServer>& pipe, bool own,
               const GameProcess::Waited& waited);
  void Unwatched(std::int32_t id, const std::shared_ptr<GamePipeServer>& pipe);

  const updates::GameRoot game_;
  const LaunchSettings settings_;
  const Log log_;
  const std::string runningGames_;

  // Held by Start and AdoptEarlier throughout, by the watch to end a run.
  std::mutex mutex_;

  // The run's state is read without mutex_ (InUse, the play flow's tests of an active run), so
  // it has a small lock of its own, only ever held alone; it changes only while mutex_ is held.
  mutable std::mutex state_;
  std::optional<std::string> runningVersion_;  // under state_
  std::int32_t processId_ = 0;                 // under state_
  base::Job watch_ = base::Job::Completed();   // under state_

  base::Signal<IGameRun&> exited_;
};

}  // namespace velkorand::launcher::core::launch
