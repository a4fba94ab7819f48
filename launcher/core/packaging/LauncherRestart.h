#pragma once
// The restart to update: hands the single-instance lock over, starts the program that runs the
// staged build, and shuts this launcher down; when the program can't be started it takes the lock
// back and says why. It only orders the steps; the wiring hands it the functions that act.
// Blocking; called from the UI thread's restart step.
#include <cstdint>
#include <functional>
#include <string>

#include "launcher/core/instance/InstanceLock.h"

namespace velkorand::launcher::core::packaging {

enum class RestartOutcome : std::int32_t {
  Started = 0,
  StayedOpen = 1,
  Exited = 2,
  StayedOpenUnlocked = 3,
};

struct RestartResult {
  RestartOutcome Outcome = RestartOutcome::StayedOpen;
  std::string Reason;

  bool operator==(const RestartResult&) const = default;
};

class LauncherRestart {
 public:
  static constexpr const char* MacProgram = "/Applications/Velkorand Launcher.app/Contents/MacOS/velkorand-launcher";

  static std::string ProgramFor(int os, const std::string& launcherFolder);

  static RestartResult Run(const std::string& launcherFolder, int os, const std::function<void()>& releaseLock,
                           const std::function<instance::LockAttempt()>& retakeLock,
                           const std::function<void(const std::string& program)>& startProgram,
                           const std::function<void()>& shutDown, const std::function<void(const std::string&)>& log);

  // Starts the program with no shell, its own folder as working folder, no inherited descriptors
  // beyond 0-2, and lets go of it at once; throws base::IoError when it can't be started.
  static void StartDetached(const std::string& program);
};

}  // namespace velkorand::launcher::core::packaging
