#pragma once
// The launcher's process entry and the few values its start-up fixes for the whole process: the
// held single-instance lock, the running build, start health, the launcher-build stager, the
// previous-launcher offer, the settings folder and the focus pipe name. Main builds one Program
// on the main thread and hands it to the composition (App), the only code that reads it; nothing
// reaches it through a global.
//
// The lock is the one value two threads touch: the restart releases and retakes it on the UI
// thread, the uninstall releases it on its worker. A mutex makes each release close the file once
// and every "is the lock held" answer see the latest state.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "launcher/core/instance/InstanceLock.h"
#include "launcher/core/instance/SingleInstance.h"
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

  // The process entry: the whole start-up in its order, then the desktop application; answers
  // the process exit code.
  static int Main(int argc, char* argv[]);

  // The macOS check that the launcher runs from its installed bundle: an exit code, or none to go on.
  std::optional<int> EarlyExit(int argc, char* argv[]);

  // The process's arguments without the program name.
  std::vector<std::string> Arguments;

  std::optional<std::int32_t> InstalledBuild;
  bool MoveOnly = false;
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

 private:
  mutable std::mutex lockMutex_;
  std::shared_ptr<core::instance::InstanceLock> lock_;
};

}  // namespace velkorand::launcher
