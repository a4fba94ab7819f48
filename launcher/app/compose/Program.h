#pragma once
// The launcher's start-up and the few values it fixes for the whole process: the held
// single-instance lock, the started log, the running build, start health, the launcher-build
// stager, the previous-launcher offer, the settings folder and the focus pipe name. The process
// entry builds one Program on the main thread, runs its start-up, and acts on what it decided:
// the desktop application (App, the only code that reads the values), the move-to-Applications
// window alone, or an exit. Nothing reaches it through a global. Destroying it closes the lock,
// then disposes the log, however the application ended.
//
// The lock is the one value two threads touch: the restart releases and retakes it on the UI
// thread, the uninstall releases it on its worker. A mutex makes each release close the file once
// and every "is the lock held" answer see the latest state.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "launcher/core/instance/InstanceLock.h"
#include "launcher/core/instance/SingleInstance.h"
#include "launcher/core/logs/LauncherLog.h"
#include "launcher/core/packaging/LauncherHealth.h"
#include "launcher/core/packaging/LauncherStateFile.h"
#include "launcher/core/packaging/LauncherStager.h"
#include "launcher/core/packaging/LauncherUninstall.h"
#include "launcher/core/packaging/MacSwapHost.h"
#include "launcher/core/packaging/PreviousLauncher.h"

namespace velkorand::launcher {

class Program {
 public:
  // Another launcher holds the lock (it was asked to come forward), or a followed build ended so.
  static constexpr int ExitAnotherRuns = 75;
  static constexpr std::chrono::milliseconds ClaimBudget{2000};

  // What the start-up leaves the process to do.
  enum class Next : std::int32_t {
    Window = 0,    // run the desktop application over this program
    MoveOnly = 1,  // show only the move-to-Applications window
    Exit = 2,      // end with ExitCode
  };
  struct Decision {
    Next Then = Next::Exit;
    int ExitCode = 0;

    bool operator==(const Decision&) const = default;
  };

  Program() = default;
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // The whole start-up in its order, up to where the desktop application would start. The log it
  // starts and the lock it takes stay with this program.
  Decision Start(int argc, char* argv[]);

  // The macOS check that the launcher runs from its installed bundle: what to do instead of the
  // start-up, or none to go on.
  std::optional<Decision> EarlyExit();

  // The process's arguments without the program name.
  std::vector<std::string> Arguments;

  std::optional<std::int32_t> InstalledBuild;
  std::unique_ptr<core::packaging::LauncherHealth> Health;
  std::shared_ptr<core::packaging::LauncherStager> Stager;
  std::optional<std::string> LauncherDir;
  std::shared_ptr<core::packaging::PreviousLauncher> Previous;
  std::string SettingsDir;
  std::optional<std::string> FocusPipeName;

  // The lock, guarded. Holds answers at the moment it is asked.
  void SetLock(std::shared_ptr<core::instance::InstanceLock> lock);
  bool HoldsLock() const;
  // Closes the held lock's file once, whichever thread asks first; later calls do nothing.
  void ReleaseLock();
  // Takes launcher.lock in SettingsDir again; the lock becomes that attempt's (none when it failed).
  core::instance::LockAttempt RetakeLock();

  // The running build, when this process runs as an installed launcher build.
  static std::optional<std::int32_t> RecordingBuild();
  // This machine's state.json, or none where there is no launcher state folder.
  static std::shared_ptr<core::packaging::LauncherStateFile> StateFile();
  // Also sets LauncherDir when a stager is made.
  std::unique_ptr<core::packaging::LauncherStager> StagerFor(const core::instance::InstanceClaim& claim,
                                                             std::optional<std::int32_t> build);
  // macOS only; none elsewhere, without a running build or without a state folder. The offer's
  // swap host works over the settings folder, where the lock lives.
  std::unique_ptr<core::packaging::PreviousLauncher> MacPreviousFor(std::optional<std::int32_t> build,
                                                                    const std::string& settingsFolder);
  // The same over the given system and folders; the start-up's own answers this system's.
  struct MacPlaces {
    int Os = 0;
    std::string Home;
    std::string Applications = "/Applications";
    std::string Codesign = core::packaging::MacSwapHost::CodesignTool;
  };
  std::unique_ptr<core::packaging::PreviousLauncher> MacPreviousFor(std::optional<std::int32_t> build,
                                                                    const std::string& settingsFolder,
                                                                    const MacPlaces& places);
  // None where this launcher doesn't offer to uninstall itself.
  std::unique_ptr<core::packaging::LauncherUninstall> UninstallFor(const std::string& gameRoot,
                                                                   std::function<bool()> gameRunning);

  // This process's executable, or none when the system doesn't tell it.
  static std::optional<std::string> ExecutablePath();

  // The log the start-up started (Qt's own messages pass through it); none before, or in a
  // program made without the start-up.
  core::logs::LauncherLog* Log() const { return log_.get(); }

 private:
  mutable std::mutex lockMutex_;
  std::shared_ptr<core::instance::InstanceLock> lock_;
  std::shared_ptr<core::logs::LauncherLog> log_;
};

}  // namespace velkorand::launcher
