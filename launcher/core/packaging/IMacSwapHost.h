#pragma once
// What the bundle self-update needs of the operating system, so that its logic runs over any
// folders: the atomic exchange of two bundles, the code-signature check, starting a launcher
// program, the pause between looks at state.json, the access check, and the checkpoints after
// each step of a swap. Used on the start-up thread only, before the window exists.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velkorand::launcher::core::packaging {

// The checkpoints of a swap and of a rollback, in the order they are reached.
enum class MacSwapStep : std::int32_t {
  Copied = 0,
  TrialBegun = 1,
  Swapped = 2,
  MovedToPrevious = 3,
  Started = 4,
  RollbackRecorded = 5,
  RollbackCopied = 6,
  RollbackSwapped = 7,
  RollbackCleaned = 8,
  RollbackStarted = 9,
};

// The step's name, as the enumeration names it ("Copied", ...).
const char* NameOf(MacSwapStep step);

// A started launcher build. Letting go of it releases the handle and leaves the process running.
class IStartedBuild {
 public:
  virtual ~IStartedBuild() = default;
  virtual bool HasExited() = 0;
  // Once it exited: its exit code.
  virtual int ExitCode() = 0;
};

class IMacSwapHost {
 public:
  virtual ~IMacSwapHost() = default;

  // Exchanges the two paths atomically; throws base::IoError (codes 1 and 13 are refusals).
  virtual void Exchange(const std::string& a, const std::string& b) = 0;
  // The system's code-signature check of a bundle; never throws.
  virtual bool Verify(const std::string& bundle) = 0;
  // Starts a program without a shell; throws base::IoError or std::logic_error when it can't.
  virtual std::unique_ptr<IStartedBuild> Start(const std::string& program, const std::string& workingFolder,
                                               const std::vector<std::string>& arguments) = 0;
  // Waits between two looks at a started build.
  virtual void Pause() = 0;
  // A checkpoint notice; no effect on the logic.
  virtual void At(MacSwapStep step) = 0;
  // The access system call: 0 when allowed.
  virtual int Access(const std::string& path, int mode) = 0;
  // Where the single-instance lock lives, for the rollback to take it again.
  virtual const std::string& SettingsFolder() const = 0;
};

}  // namespace velkorand::launcher::core::packaging
