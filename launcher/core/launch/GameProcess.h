#pragma once
// Starts one run's game process together with its private pipe: a fresh pipe name and server,
// then the program with the launch contract between the caller's prefix and the user's own
// arguments, each argument one list entry and no shell. Shared by both runners. Safe from any
// thread; blocks for the spawn.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/core/base/Process.h"
#include "launcher/core/base/Signal.h"
#include "launcher/core/launch/GamePipeServer.h"
#include "launcher/core/launch/IGameRun.h"
#include "launcher/core/launch/LaunchTarget.h"

namespace velkorand::launcher::core::launch {

class GameProcess {
 public:
  using Log = std::function<void(std::string_view line)>;

  struct Started {
    std::optional<std::string> Problem;           // the user sentence; none when the game runs
    std::optional<base::Process> Process;         // the game, when it runs
    std::shared_ptr<GamePipeServer> PipeServer;   // its pipe, listening, when it runs
    std::string ShownArguments;                   // the whole argument list as the log shows it
  };

  // Runs `file` in `workingFolder` with `prefix`, the launch contract for `target` and
  // `userArguments`. Its standard streams are the launcher's own; nothing else is inherited.
  static Started Start(const std::string& file, const std::string& workingFolder,
                       const std::vector<std::string>& prefix, const LaunchTarget& target,
                       const std::vector<std::string>& userArguments, const Log& log);

  // Starts the run's serve loop for the game `processId` on a thread of its own, not waited for.
  // The game runs already, so a failure to start it is only logged.
  static void Serve(const std::shared_ptr<GamePipeServer>& pipe, std::int32_t processId, const Log& log);

  // How the wait on a game ended: its exit code, or why it couldn't be waited for.
  struct Waited {
    std::optional<int> Code;
    std::optional<std::string> Failure;  // the failure's short type; none when waited for
  };

  // Waits, without a time limit or cancellation, until the game exits. It touches nothing but
  // `process`, so it may run on a thread that is let go while the launcher exits.
  static Waited WaitForExit(base::Process& process) noexcept;

  // Raises a runner's Exited once its run has ended. A failing handler is logged (running out of
  // memory passes on): the run has ended whatever its listeners do.
  static void RaiseExited(base::Signal<IGameRun&>& exited, IGameRun& runner, const Log& log);
};

}  // namespace velkorand::launcher::core::launch
