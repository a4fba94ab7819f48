#include "launcher/core/launch/GameRunner.h"

#include <exception>
#include <filesystem>
#include <new>
#include <system_error>

#include <fmt/format.h>

#include "launcher/core/base/ExceptionType.h"
#include "launcher/core/base/ProcessStat.h"
#include "launcher/core/base/WorkGroup.h"
#include "launcher/core/launch/GameProcess.h"
#include "launcher/core/launch/LaunchOptions.h"
#include "launcher/core/launch/RunningGames.h"
#include "launcher/core/updates/ManifestRules.h"

namespace velkorand::launcher::core::launch {
namespace {

namespace fs = std::filesystem;

constexpr const char* NothingInstalled = "Nothing is installed to start.";
constexpr const char* NoServer = "No server is chosen: pick one in Settings.";
constexpr const char* NoKeptManifest =
    "The installed version's kept manifest is missing or unreadable, so its launch file isn't known: Repair, in "
    "Settings, or Update installs it again.";
constexpr const char* NoLaunchFile =
    "The installed version's launch file is missing: Repair, in Settings, downloads it again.";
constexpr const char* CurrentChanged =
    "The installed version changed while the game was starting, so it wasn't started: press Play again.";

std::optional<std::string> CurrentFolder(const updates::GameRoot& game) {
  const updates::PointerReading current = game.TryReadPointer(updates::GameRoot::CurrentPointer);
  return current.Ok ? current.Folder : std::nullopt;
}

bool IsFolder(const std::string& path) {
  std::error_code error;
  return fs::is_directory(path, error);
}

bool IsFile(const std::string& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

}  // namespace

GameRunner::GameRunner(updates::GameRoot game, LaunchSettings settings, Log log, std::string runningGames)
    : game_(std::move(game)),
      settings_(std::move(settings)),
      log_(log ? std::move(log) : Log([](std::string_view) {})),
      runningGames_(std::move(runningGames)) {}

std::string GameRunner::OptionsRefused(const std::string& problem) {
  return "The game wasn't started: " + problem + " Change Launch options in Settings.";
}

std::optional<std::string> GameRunner::RunningVersion() const {
  std::lock_guard lock(state_);
  return runningVersion_;
}

base::Job GameRunner::Watch() const {
  std::lock_guard lock(state_);
  return watch_;
}

void GameRunner::SetRunning(std::optional<std::string> folder, std::int32_t processId) {
  std::lock_guard lock(state_);
  runningVersion_ = std::move(folder);
  processId_ = processId;
}

std::string GameRunner::VersionPath(const std::string& folder) const {
  return (fs::path(game_.Versions()) / folder).string();
}

std::optional<std::string> GameRunner::Start() {
  std::lock_guard lock(mutex_);
  if (Active()) return "The game is already running.";
  const std::optional<std::string> folder = CurrentFolder(game_);
  if (!folder) return NothingInstalled;
  const std::optional<LaunchTarget> target = settings_.Target ? settings_.Target() : std::nullopt;
  if (!target) return NoServer;
  const LaunchOptions::Result options =
      LaunchOptions::Split(settings_.Options ? settings_.Options() : std::nullopt);
  if (options.Problem) return OptionsRefused(*options.Problem);

  // From here the installer's InUse sees the version, so it isn't cleaned up under the start.
  SetRunning(*folder, 0);
  try {
    std::string launchFile;
    std::optional<std::string> problem = Checked(*folder, launchFile);
    if (!problem) problem = Launch(*folder, launchFile, *target, options.Arguments);
    if (problem) SetRunning(std::nullopt, 0);
    return problem;
  } catch (const std::bad_alloc&) {
    SetRunning(std::nullopt, 0);
    throw;
  } catch (...) {
    const std::string type = base::CurrentExceptionShortType();
    log_("[LAUNCHER] the game couldn't be started: " + type);
    SetRunning(std::nullopt, 0);
    return "The game couldn't be started (" + type + ").";
  }
}

std::optional<std::string> GameRunner::Checked(const std::string& folder, std::string& launchFile) const {
  launchFile.clear();
  const std::string version = VersionPath(folder);
  if (!IsFolder(version)) return NothingInstalled;
  const std::optional<updates::Manifest> kept = game_.Kept(folder);
  if (!kept) return NoKeptManifest;
  const auto release = kept->Platforms.find(settings_.Platform);
  if (release == kept->Platforms.end()) return NoKeptManifest;
  // The kept manifest was checked when it was accepted; a launch path that could name a file
  // outside the version folder is still never started.
  const std::string& launch = release->second.Game.Launch;
  if (!updates::ManifestRules::IsValidPath(launch)) return NoKeptManifest;
  launchFile = (fs::path(version) / fs::path(launch, fs::path::generic_format).make_preferred()).string();
  if (!IsFile(launchFile)) return NoLaunchFile;
  if (CurrentFolder(game_) != folder) return CurrentChanged;
  return std::nullopt;
}

std::optional<std::string> GameRunner::Launch(const std::string& folder, const std::string& launchFile,
                                              const LaunchTarget& target, const std::vector<std::string>& arguments) {
  GameProcess::Started started = GameProcess::Start(launchFile, VersionPath(folder), {}, target, arguments, log_);
  if (started.Problem) return started.Problem;

  // The game runs now. Whatever fails from here on is logged on its own and never fails the
  // start: the run stays active (so Play can't start a second game) and is watched whenever
  // the watch can be started at all.
  base::Process& process = *started.Process;
  const std::int32_t id = process.Id();
  SetRunning(folder, id);
  try {
    RunningGames::Record(runningGames_, id, StartedUtc(process), game_.Root(), folder, log_);
  } catch (...) {
    log_("[LAUNCHER] the running game's record couldn't be written: " + base::CurrentExceptionShortType());
  }
  GameProcess::Serve(started.PipeServer, id, log_);
  log_(fmt::format("[LAUNCHER] started {} (process {}) {}", launchFile, id, started.ShownArguments));
  try {
    WatchAsync(std::move(process), started.PipeServer);
  } catch (...) {
    log_(fmt::format("[LAUNCHER] the game (process {}) can't be watched: {}", id, base::CurrentExceptionShortType()));
    Unwatched(id, started.PipeServer);
  }
  return std::nullopt;
}

std::int64_t GameRunner::StartedUtc(const base::Process& process) {
  try {
    if (const std::optional<base::ProcessStat> stat = base::ProcessStat::Of(process.Id())) {
      return RunningGames::TicksOf(stat->StartUtc());
    }
  } catch (const base::IoError&) {
  }
  return RunningGames::TicksOf(std::chrono::system_clock::now());
}

base::Job GameRunner::WatchAsync(base::Process process, std::shared_ptr<GamePipeServer> pipe) {
  auto watched = std::make_shared<base::Process>(std::move(process));
  // The wait is let go: the game may outlive the launcher, which leaves it running. While it
  // waits it holds the runner and the pipe only weakly, so a launcher that exits under it never
  // has them destroyed on this thread; what follows the exit runs in the work group.
  const bool own = pipe != nullptr;
  base::Job job = base::WorkGroup::Current().LetGo(
      "game watch", [runner = weak_from_this(), watched, weakPipe = std::weak_ptr(pipe), own]() {
        const GameProcess::Waited waited = GameProcess::WaitForExit(*watched);
        return base::WorkGroup::Body([runner, watched, weakPipe, own, waited](const std::stop_token&) {
          if (const std::shared_ptr<GameRunner> self = runner.lock()) {
            self->Watched(*watched, weakPipe.lock(), own, waited);
          }
        });
      });
  std::lock_guard lock(state_);
  watch_ = job;
  return job;
}

void GameRunner::Watched(base::Process& process, const std::shared_ptr<GamePipeServer>& pipe, bool own,
                         const GameProcess::Waited& waited) {
  const std::int32_t id = process.Id();
  if (waited.Failure) {
    log_(fmt::format("[LAUNCHER] the game (process {}) couldn't be waited for: {}", id, *waited.Failure));
  } else if (own) {
    log_(fmt::format("[LAUNCHER] the game (process {}) exited with code {}", id, waited.Code.value_or(-1)));
  } else {
    log_(fmt::format("[LAUNCHER] the earlier launcher's game (process {}) exited", id));
  }
  process.Release();
  if (pipe) pipe->Dispose();
  RunningGames::TryDelete(RunningGames::File(runningGames_, id));
  {
    std::lock_guard lock(mutex_);
    SetRunning(std::nullopt, 0);
  }
  GameProcess::RaiseExited(exited_, *this, log_);
}

// A game that runs but can't be watched ends its run as one that can't be waited for does: Play
// comes back rather than staying off until the launcher restarts. Called with mutex_ held.
void GameRunner::Unwatched(std::int32_t id, const std::shared_ptr<GamePipeServer>& pipe) {
  if (pipe) pipe->Dispose();
  RunningGames::TryDelete(RunningGames::File(runningGames_, id));
  SetRunning(std::nullopt, 0);
  GameProcess::RaiseExited(exited_, *this, log_);
}

bool GameRunner::AdoptEarlier() {
  std::lock_guard lock(mutex_);
  if (Active()) return false;
  try {
    return Adopt();
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    // Only a later launcher is kept from seeing the game; this one starts as it would without.
    log_("[LAUNCHER] an earlier launcher's game couldn't be looked for: " + base::CurrentExceptionShortType());
    return false;
  }
}

bool GameRunner::Adopt() {
  const FoundGame found = RunningGames::Find(runningGames_, game_.Root());
  if (!found.Found) return false;
  std::optional<base::Process> process = base::Process::Open(found.ProcessId);
  if (!process) return false;
  // The id may have gone to another program between the record's check and the open; once the
  // handle is held, the id can't change hands again, so the check is made once more.
  if (RunningGames::Runs(found.ProcessId, found.StartTicks, found.Marker) != Liveness::Yes) return false;
  SetRunning(found.VersionFolder, found.ProcessId);
  log_(fmt::format("[LAUNCHER] an earlier launcher's game (process {}) runs from {}", found.ProcessId,
                   found.VersionFolder));
  try {
    WatchAsync(std::move(*process), nullptr);
  } catch (...) {
    log_(fmt::format("[LAUNCHER] the game (process {}) can't be watched: {}", found.ProcessId,
                     base::CurrentExceptionShortType()));
    // Adopting a game that can't be watched would keep Play off for good.
    SetRunning(std::nullopt, 0);
    return false;
  }
  return true;
}

bool GameRunner::InUse(const std::string& folder) const {
  if (RunningVersion() == folder) return true;
  return RunningGames::Holds(runningGames_, game_.Root(), folder);
}

}  // namespace velkorand::launcher::core::launch
