/*
 * Starts a game together with its pipe, serves that pipe in the background and reports how the
 * game ended. A run calls Start first, then Serve with the new process's id, then WaitForExit, and
 * RaiseExited last. No state is kept here: what Start makes goes back in Started, and the caller
 * owns it from there.
 */
#include "launcher/core/launch/GameProcess.h"

#include <exception>
#include <new>

#include "launcher/core/base/ChildProcess.h"
#include "launcher/core/base/ExceptionType.h"
#include "launcher/core/base/WorkGroup.h"
#include "launcher/core/launch/GamePipe.h"
#include "launcher/core/launch/LaunchContract.h"
#include "launcher/core/launch/LaunchOptions.h"

namespace velkorand::launcher::core::launch {

GameProcess::Started GameProcess::Start(const std::string& file, const std::string& workingFolder,
                                        const std::vector<std::string>& prefix, const LaunchTarget& target,
                                        const std::vector<std::string>& userArguments, const Log& log) {
  Started started;
  // The pipe listens before the program starts, because its name goes on the command line and the
  // game may connect at once.
  std::shared_ptr<GamePipeServer> server = GamePipeServer::Create(GamePipe::NewName(), target.Tokens, log);
  if (!server) {
    started.Problem = "The launcher pipe couldn't be created, so the game wasn't started.";
    return started;
  }
  std::vector<std::string> arguments = prefix;
  for (std::string& argument : LaunchContract::Arguments(server->Name(), target.PlatformOrigin)) {
    arguments.push_back(std::move(argument));
  }
  arguments.insert(arguments.end(), userArguments.begin(), userArguments.end());

  std::string failure;
  try {
    started.Process = base::Process::Child(base::ChildProcess::Start(file, arguments, workingFolder));
  } catch (const std::bad_alloc&) {
    // The caller never receives the server on this path, so it is disposed before the exception
    // passes on.
    server->Dispose();
    throw;
  } catch (const std::exception& error) {
    failure = error.what();
  } catch (...) {
    failure = base::CurrentExceptionShortType();
  }
  // A caught exception and a start that gave no process both end here, with the same reason in the
  // log and in the user's sentence.
  if (!started.Process) {
    server->Dispose();
    if (failure.empty()) failure = "no process";
    log("[LAUNCHER] " + file + " couldn't be started: " + failure);
    started.Problem = "The game couldn't be started (" + failure + ").";
    return started;
  }
  started.PipeServer = std::move(server);
  started.ShownArguments = LaunchOptions::Shown(arguments);
  return started;
}

void GameProcess::Serve(const std::shared_ptr<GamePipeServer>& pipe, std::int32_t processId, const Log& log) {
  try {
    // The pipe lives as long as the game, which may outlive the launcher: it ends when the work
    // group closes, so it never holds up the exit.
    base::WorkGroup::Current().Start("game pipe", [pipe, processId](const std::stop_token& closing) {
      // The lambda's copy of pipe keeps the server alive until the loop returns, even if the
      // caller drops its own.
      pipe->ServeAsync(processId, closing);
    });
  } catch (...) {
    log("[LAUNCHER] the game pipe couldn't be served: " + base::CurrentExceptionShortType());
  }
}

GameProcess::Waited GameProcess::WaitForExit(base::Process& process) noexcept {
  Waited waited;
  try {
    waited.Code = process.WaitForExit();
  } catch (...) {
    // The process can't be waited for any more (someone else reaped it): it is gone.
    try {
      waited.Failure = base::CurrentExceptionShortType();
    } catch (...) {
      // Building the type's name can itself throw, and an exception leaving a noexcept function
      // ends the launcher. An empty string still marks the wait as failed, because Failure then
      // holds a value.
      waited.Failure = std::string();
    }
  }
  return waited;
}

void GameProcess::RaiseExited(base::Signal<IGameRun&>& exited, IGameRun& runner, const Log& log) {
  try {
    exited.Emit(runner);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& error) {
    log(std::string("[LAUNCHER] after the game exited: ") + error.what());
  } catch (...) {
    log("[LAUNCHER] after the game exited: " + base::CurrentExceptionShortType());
  }
}

}  // namespace velkorand::launcher::core::launch
