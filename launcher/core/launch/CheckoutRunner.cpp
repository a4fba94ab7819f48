/*
 * Builds the checkout with dotnet in the work group, then starts the game and watches for its
 * exit. StartAsync refuses at once or schedules BuildAndLaunch, which runs the build and, if it
 * succeeds, launches; the exit comes back through Watched and Ended. The mutex guards the state
 * flags, the game's id, the watch job and the pointer to the running build. It is not held while
 * the build's output is read or its end awaited, so Stop can reach a build in progress; stopped_
 * is looked at before the build is spawned, after it ends and before the launch.
 */
#include "launcher/core/launch/CheckoutRunner.h"

#include <cerrno>
#include <exception>
#include <fcntl.h>
#include <new>
#include <poll.h>
#include <stdexcept>
#include <unistd.h>

#include <fmt/format.h>

#include "launcher/core/base/ChildProcess.h"
#include "launcher/core/base/ExceptionType.h"
#include "launcher/core/base/IoError.h"
#include "launcher/core/base/UniqueFd.h"
#include "launcher/core/base/WorkGroup.h"
#include "launcher/core/files/LauncherPaths.h"
#include "launcher/core/launch/GameProcess.h"
#include "launcher/core/launch/GameRunner.h"
#include "launcher/core/launch/LaunchOptions.h"

namespace velkorand::launcher::core::launch {
namespace {

constexpr const char* AlreadyRunning = "The game is already running.";
constexpr const char* Stopped = "The checkout's build was stopped, so the game wasn't started.";
constexpr const char* NoBuildTool =
    "The checkout's build couldn't run: dotnet wasn't found on PATH, in DOTNET_ROOT or where its installers put it, "
    "so the game wasn't started: see Logs.";

std::pair<base::UniqueFd, base::UniqueFd> NewPipe() {
  int fds[2];
  // Close-on-exec keeps these ends out of unrelated processes started meanwhile; a stray copy of a
  // write end would hold back the end of the stream.
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    // Saved first, as later calls may change errno.
    const int error = errno;
    throw base::IoError::FromErrno("can't make a pipe for the build's output", error);
  }
  return {base::UniqueFd(fds[0]), base::UniqueFd(fds[1])};
}

// Splits one stream's bytes into lines as they come: "\n", "\r\n" and "\r" each end a line.
class Lines {
 public:
  template <typename Emit>
  void Add(std::string_view bytes, const Emit& emit) {
    for (const char c : bytes) {
      // The line was already emitted at the "\r", so the "\n" of the pair is skipped. The flag
      // outlives a call: "a\r" in one read and "\nb" in the next give "a" and then "b", with no
      // blank line between.
      if (afterReturn_ && c == '\n') {
        afterReturn_ = false;
        continue;
      }
      afterReturn_ = c == '\r';
      if (c == '\n' || c == '\r') {
        emit(line_);
        line_.clear();
      } else {
        line_ += c;
      }
    }
  }
  template <typename Emit>
  void End(const Emit& emit) {
    // A last line without a line end is still emitted; an empty rest means that the stream ended
    // on a line end.
    if (!line_.empty()) emit(line_);
    line_.clear();
  }

 private:
  std::string line_;
  bool afterReturn_ = false;
};

}  // namespace

// An empty log becomes one that does nothing, so log_ is called without a test. The finder and the
// signed-in test may stay empty and are tested where they are used.
CheckoutRunner::CheckoutRunner(CheckoutMode mode, LaunchSettings settings, BuildToolFinder findBuildTool, Log log,
                               SignedIn signedIn)
    : mode_(std::move(mode)),
      settings_(std::move(settings)),
      findBuildTool_(std::move(findBuildTool)),
      log_(log ? std::move(log) : Log([](std::string_view) {})),
      signedIn_(std::move(signedIn)) {}

std::string CheckoutRunner::BuildFailed(int code) {
  return fmt::format("The checkout's build failed (dotnet exited with code {}), so the game wasn't started: see Logs.",
                     code);
}

std::optional<std::string> CheckoutRunner::Start() {
  throw std::logic_error("the checkout mode's start builds first: StartAsync");
}

bool CheckoutRunner::Active() const {
  std::lock_guard lock(mutex_);
  return started_ && mode_.Checkout.has_value();
}

bool CheckoutRunner::Building() const {
  std::lock_guard lock(mutex_);
  return building_;
}

base::Job CheckoutRunner::Watch() const {
  std::lock_guard lock(mutex_);
  return watch_;
}

CheckoutRunner::Outcome CheckoutRunner::StartAsync() {
  // A refusal comes back as an outcome that is ready already, so the caller handles it like the
  // result of a build.
  const auto answer = [](std::optional<std::string> problem) {
    std::promise<std::optional<std::string>> ready;
    ready.set_value(std::move(problem));
    return ready.get_future().share();
  };
  {
    std::lock_guard lock(mutex_);
    if (building_ || started_) return answer(AlreadyRunning);
    if (mode_.Problem) return answer(mode_.Problem);
    // Split only to refuse bad options before a long build; the result isn't kept, since Launch
    // reads the settings again.
    const LaunchOptions::Result options = LaunchOptions::Split(settings_.Options ? settings_.Options() : std::nullopt);
    if (options.Problem) return answer(GameRunner::OptionsRefused(*options.Problem));
    // Set under the same lock as the test above, so that of two simultaneous calls only one gets
    // to build.
    building_ = true;
  }
  auto promise = std::make_shared<std::promise<std::optional<std::string>>>();
  Outcome outcome = promise->get_future().share();
  // Keeps the runner alive until the scheduled work is done with it.
  std::shared_ptr<CheckoutRunner> self = shared_from_this();
  try {
    base::WorkGroup::Current().Start("checkout build", [self, promise](const std::stop_token& closing) {
      // A closing launcher ends the build as Stop does.
      const std::stop_callback stopping(closing, [self] { self->Stop(); });
      // The caller waits on the outcome, so a failure goes there rather than to the fault sink.
      std::exception_ptr failure;
      try {
        promise->set_value(self->BuildAndLaunch());
      } catch (...) {
        failure = std::current_exception();
      }
      if (failure) promise->set_exception(std::move(failure));
    });
  } catch (...) {
    std::lock_guard lock(mutex_);
    // No work was scheduled that could clear the flag, and leaving it set would refuse each later
    // start as already running.
    building_ = false;
    throw;
  }
  return outcome;
}

std::optional<std::string> CheckoutRunner::BuildAndLaunch() {
  const auto done = [this] {
    std::lock_guard lock(mutex_);
    building_ = false;
  };
  try {
    std::optional<std::string> problem = BuildAsync();
    if (!problem) {
      // Launch reads and sets guarded state without locking, so the lock is taken for it here.
      std::lock_guard lock(mutex_);
      problem = Launch();
    }
    // Comes after Launch, which sets started_ on success: there is no moment between build and
    // game at which a second StartAsync finds both flags clear. The flag also falls before the
    // promise is fulfilled, so a caller woken by the outcome doesn't find this build still marked
    // as running.
    done();
    return problem;
  } catch (...) {
    done();
    throw;
  }
}

std::optional<std::string> CheckoutRunner::BuildAsync() {
  const std::optional<std::string> tool = findBuildTool_ ? findBuildTool_() : std::nullopt;
  if (!tool) {
    log_(std::string("[LAUNCHER] ") + NoBuildTool);
    return NoBuildTool;
  }
  const std::string gameDir = mode_.GameDir();
  const std::string project =
      files::LauncherPaths::Join(files::LauncherPaths::SeparatorOf(files::LauncherPaths::CurrentOs), gameDir,
                                 {"Velkorand.csproj"});
  // Build servers that stay behind could keep the output pipes open after the build, and LogOutput
  // reads until both streams end.
  const std::vector<std::string> arguments = {"build", project, "--disable-build-servers"};
  log_("[LAUNCHER] building the checkout: " + *tool + " " + arguments[0] + " " + arguments[1] + " " + arguments[2]);

  auto [output, outputEnd] = NewPipe();
  auto [error, errorEnd] = NewPipe();
  std::unique_ptr<base::ChildProcess> build;
  {
    // Held from the test of stopped_ until build_ is set. A Stop thus comes either before, and
    // nothing is spawned, or after, and finds the build to kill.
    std::lock_guard lock(mutex_);
    if (stopped_) return Stopped;
    std::string failure;
    try {
      base::ChildProcess::Options options;
      options.WorkingFolder = gameDir;
      options.StandardOutput = outputEnd.Get();
      options.StandardError = errorEnd.Get();
      // Its own group, so that a stop reaches what the build starts, too.
      options.OwnProcessGroup = true;
      build = base::ChildProcess::Spawn(*tool, arguments, options);
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception& e) {
      failure = e.what();
    } catch (...) {
      failure = base::CurrentExceptionShortType();
    }
    if (!build) {
      log_("[LAUNCHER] the checkout's build couldn't start: " + failure);
      return "The checkout's build couldn't start (" + failure + "), so the game wasn't started: see Logs.";
    }
    // A borrowed pointer for Stop; the local variable owns the child, so build_ has to be cleared
    // on every way out before that variable goes.
    build_ = build.get();
  }
  // The launcher's own copies of the write ends must close, or the streams would never end and
  // LogOutput would wait for ever.
  outputEnd.Reset();
  errorEnd.Reset();

  const auto drop = [this] {
    std::lock_guard lock(mutex_);
    build_ = nullptr;
  };
  try {
    // Read before waiting: a build that fills a pipe nobody empties would block and never exit.
    LogOutput(output.Get(), error.Get());
    build->Wait();
  } catch (...) {
    drop();
    throw;
  }
  drop();
  // A build that leaves no exit code counts as -1, and so as failed.
  const int code = build->ExitCode().value_or(-1);

  std::lock_guard lock(mutex_);
  // Tested before the code, so that a build killed by Stop is reported as stopped and not as
  // failed.
  if (stopped_) {
    log_("[LAUNCHER] the checkout's build was stopped");
    return Stopped;
  }
  log_(fmt::format("[LAUNCHER] the checkout's build exited with code {}", code));
  if (code != 0) return BuildFailed(code);
  return std::nullopt;
}

// Reads both streams in one loop until each has ended, so that neither pipe can fill up while the
// other is waited for. Each stream has its own splitter, which keeps half a line of one from
// mixing with the other.
void CheckoutRunner::LogOutput(int output, int error) {
  Lines outputLines;
  Lines errorLines;
  const auto emit = [this](const std::string& line) { log_("[BUILD] " + line); };
  pollfd streams[2] = {{output, POLLIN, 0}, {error, POLLIN, 0}};
  Lines* lines[2] = {&outputLines, &errorLines};
  int open = 2;
  char buffer[4096];
  while (open > 0) {
    if (::poll(streams, 2, -1) < 0) {
      const int failure = errno;
      if (failure == EINTR) continue;
      throw base::IoError::FromErrno("can't read the build's output", failure);
    }
    for (int i = 0; i < 2; ++i) {
      // Any event leads to a read, a hang-up without POLLIN included: the read then returns the
      // remaining bytes or 0 for the end.
      if (streams[i].fd < 0 || streams[i].revents == 0) continue;
      const ssize_t got = ::read(streams[i].fd, buffer, sizeof buffer);
      // Nothing was read but the stream goes on, so it stays in the set; other errors are treated
      // as its end.
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (got <= 0) {
        lines[i]->End(emit);
        // poll skips entries with a negative descriptor, so the other stream can go on alone. The
        // descriptor itself is closed by its owner in BuildAsync.
        streams[i].fd = -1;
        --open;
        continue;
      }
      lines[i]->Add(std::string_view(buffer, static_cast<std::size_t>(got)), emit);
    }
  }
}

// Needs the mutex held by the caller. Sign-in, server and options are looked at now because they
// may have changed while the build ran.
std::optional<std::string> CheckoutRunner::Launch() {
  if (stopped_) return Stopped;
  if (signedIn_ && !signedIn_()) return "You were signed out while the checkout built, so the game wasn't started.";
  const std::optional<LaunchTarget> target = settings_.Target ? settings_.Target() : std::nullopt;
  if (!target) return "No server is chosen: pick one in Settings.";
  const LaunchOptions::Result options = LaunchOptions::Split(settings_.Options ? settings_.Options() : std::nullopt);
  if (options.Problem) return GameRunner::OptionsRefused(*options.Problem);
  const std::string gameDir = mode_.GameDir();
  GameProcess::Started started =
      GameProcess::Start(*mode_.Godot, gameDir, {"--path", gameDir}, *target, options.Arguments, log_);
  if (started.Problem) return started.Problem;

  // The game runs now: whatever fails from here on is logged on its own and never fails the
  // start, and the run stays active so that Play can't start a second game.
  const std::int32_t id = started.Process->Id();
  // Set before the watch is made, so that the end of even a very short run comes after it and
  // clears it.
  started_ = true;
  gameId_ = id;
  GameProcess::Serve(started.PipeServer, id, log_);
  log_(fmt::format("[LAUNCHER] started {} (process {}) {}", *mode_.Godot, id, started.ShownArguments));
  try {
    auto process = std::make_shared<base::Process>(std::move(*started.Process));
    // The wait is let go (the game may outlive the launcher) and holds the runner and the pipe
    // only weakly; what follows the exit runs in the work group.
    base::Job watch = base::WorkGroup::Current().LetGo(
        "game watch", [runner = weak_from_this(), process, pipe = std::weak_ptr(started.PipeServer)]() {
          const GameProcess::Waited waited = GameProcess::WaitForExit(*process);
          return base::WorkGroup::Body([runner, process, pipe, waited](const std::stop_token&) {
            if (const std::shared_ptr<CheckoutRunner> self = runner.lock()) self->Watched(*process, pipe.lock(), waited);
          });
        });
    watch_ = watch;
  } catch (...) {
    log_(fmt::format("[LAUNCHER] the game (process {}) can't be watched: {}", id, base::CurrentExceptionShortType()));
    // A game that can't be watched ends its run as one that can't be waited for: Play comes back.
    started.PipeServer->Dispose();
    started_ = false;
    gameId_ = 0;
    GameProcess::RaiseExited(exited_, *this, log_);
  }
  return std::nullopt;
}

// Runs in the work group after the game's exit. A failed wait ends the run in the same way as an
// exit, so that the runner doesn't stay active for good.
void CheckoutRunner::Watched(base::Process& process, const std::shared_ptr<GamePipeServer>& pipe,
                             const GameProcess::Waited& waited) {
  const std::int32_t id = process.Id();
  if (waited.Failure) {
    log_(fmt::format("[LAUNCHER] the game (process {}) couldn't be waited for: {}", id, *waited.Failure));
  } else {
    log_(fmt::format("[LAUNCHER] the game (process {}) exited with code {}", id, waited.Code.value_or(-1)));
  }
  process.Release();
  // The pipe is held weakly and may be gone already.
  if (pipe) pipe->Dispose();
  Ended();
}

void CheckoutRunner::Ended() {
  {
    std::lock_guard lock(mutex_);
    started_ = false;
    gameId_ = 0;
  }
  // Raised after the lock is given back, so that a handler can call Active or StartAsync and finds
  // the run over.
  GameProcess::RaiseExited(exited_, *this, log_);
}

// Before the spawn this keeps the build from starting, and during the build it kills the process
// tree; a game that already runs is left alone. Holding the lock keeps the child alive during
// KillTree, since BuildAsync needs the same lock to clear build_ before it destroys the child.
void CheckoutRunner::Stop() {
  std::lock_guard lock(mutex_);
  stopped_ = true;
  if (build_) build_->KillTree();
}

}  // namespace velkorand::launcher::core::launch
