#pragma once
// The macOS bundle self-update: at start-up, before any window, the lock holder cleans up what an
// interrupted swap left, rolls itself back when its own trial failed, swaps a newer staged build
// into the Applications folder with an atomic exchange (keeping the old bundle as the previous
// one), starts it and follows its trial, rolling back after two failed starts, or hands back to
// the previous bundle when the running build was recorded bad. Every system effect goes through
// the host. The start-up operations run on the start-up thread only; BuildOf, RollbackProblem and
// StagedToSwap only read and may run on a worker (the previous-launcher offer).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "launcher/core/files/Durable.h"
#include "launcher/core/packaging/IMacSwapHost.h"
#include "launcher/core/packaging/LauncherLayout.h"
#include "launcher/core/packaging/LauncherStateFile.h"

namespace velkorand::launcher::core::packaging {

enum class MacSwapOutcome : std::int32_t {
  None = 0,        // go on, nothing to hand over
  CantWrite = 1,   // a staged build couldn't be written into the Applications folder
  Swapped = 2,     // a staged build was swapped in and must be started and followed
  RolledBack = 3,  // the previous bundle was put back and must be started
  Replaced = 4,    // the installed bundle is another build than this process: start it, open no window
  HandedBack = 5,  // the previous bundle was put back at the offer's request and must be started
};

struct MacSwapResult {
  MacSwapOutcome Outcome = MacSwapOutcome::None;
  std::optional<std::int32_t> Build;

  bool operator==(const MacSwapResult&) const = default;
};

struct MacStagedBuild {
  std::int32_t Build = 0;      // the highest usable staged build above the running one
  bool BelowMinimum = false;   // below min_launcher_build
  bool RefusedBefore = false;  // equals cant_write_build
  bool Swaps() const { return !BelowMinimum && !RefusedBefore; }

  bool operator==(const MacStagedBuild&) const = default;
};

class MacBundleSwap {
 public:
  static constexpr const char* BundleName = "Velkorand Launcher.app";
  static constexpr const char* Applications = "/Applications";

  MacBundleSwap(std::string applicationsFolder, std::string stateFolder, std::int32_t runningBuild,
                std::shared_ptr<IMacSwapHost> host, LauncherStateFile::Log log,
                const files::Durable& durable = files::Durable::Default());

  // Places.
  std::string Installed() const;
  std::string Copying() const;
  std::string Hidden() const;
  std::string Previous() const;
  std::string StagedBundle(std::int32_t build) const;
  static std::string ProgramIn(const std::string& bundle);
  const std::string& ApplicationsFolder() const { return applications_; }
  const LauncherStateFile& State() const { return state_; }
  std::int32_t RunningBuild() const { return running_; }

  // The build a bundle's Info.plist names, or none.
  static std::optional<std::int32_t> BuildOf(const std::string& bundle);

  // Why the previous bundle can't take the place of `build`, or none when it can.
  std::optional<std::string> RollbackProblem(std::int32_t build, const LauncherStateReading& reading) const;
  std::optional<MacStagedBuild> StagedToSwap(const LauncherStateReading& reading,
                                             const std::set<std::int64_t>& excluded) const;

  // The start-up steps, in the order start-up calls them.
  void ClearBadOnReinstall();
  MacSwapResult AtStart();
  MacSwapResult HandBackAfter(const MacSwapResult& result);
  // The exit code of this process once a build was handed over, or none to go on.
  std::optional<int> AfterStart(const MacSwapResult& result, const std::vector<std::string>& arguments,
                                const std::function<void()>& releaseLock);
  int StartInstalled(const std::vector<std::string>& arguments);

  static std::string CantWriteMessage(std::int32_t build);
  // An access refusal: an I/O error of code 1 (EPERM) or 13 (EACCES).
  static bool IsRefusal(const std::exception& error);

 private:
  struct Ended {
    bool Healthy = false;
    int ExitCode = -1;
  };

  MacSwapResult Swap(std::int32_t build);
  int Follow(std::int32_t build, const std::vector<std::string>& arguments);
  std::unique_ptr<IStartedBuild> Start(const std::string& bundle, const std::vector<std::string>& arguments);
  Ended WaitForHealthy(IStartedBuild& started, std::int32_t build);
  int RollBack(std::int32_t build, const std::vector<std::string>& arguments);
  std::optional<MacSwapResult> RollBackSelf(const LauncherStateReading& reading);
  int StartRestored(const std::vector<std::string>& arguments);
  bool SwapBack(std::int32_t bad, std::int32_t previous);
  MacSwapResult HandBackAtStart();
  void CleanUp();
  void KeepAsPrevious();
  static void MoveTree(const std::string& from, const std::string& to);
  void CopyIn(const std::string& source);
  void Discard(const std::string& path);
  // Whether the installed bundle holds another build than this one, as far as it can be told.
  std::optional<std::int32_t> InstalledOtherBuild();
  void Log(const std::string& line) const;

  std::string applications_;
  std::string stateFolder_;
  std::int32_t running_;
  std::shared_ptr<IMacSwapHost> host_;
  LauncherStateFile::Log log_;
  LauncherStateFile state_;
  LauncherLayout staging_;
};

}  // namespace velkorand::launcher::core::packaging
