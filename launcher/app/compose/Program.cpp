/*
 * Runs the launcher's start-up as one ordered chain that can end at several points, and keeps what
 * later code needs of it. A start first passes the early check, then claims the single instance,
 * starts the log, works out the running build and derives health, staging and the
 * previous-launcher offer from it. The claim owns the lock until it is handed to the guarded
 * member; after that the release, retake and uninstall paths share it through the mutex. Callbacks
 * made here ask for the lock's state when they run, so they must not be called once this object is
 * gone.
 */
#include "launcher/app/compose/Program.h"

#include <unistd.h>

#include <iostream>
#include <string_view>

#include "launcher/core/account/SecretStores.h"
#include "launcher/core/base/BuildConfig.h"
#include "launcher/core/files/LauncherPaths.h"
#include "launcher/core/files/OwnedTemporaries.h"
#include "launcher/core/instance/FocusPipe.h"
#include "launcher/core/packaging/AccessKeyLeftovers.h"
#include "launcher/core/packaging/LauncherLayout.h"
#include "launcher/core/packaging/LinuxPackage.h"
#include "launcher/core/packaging/MacSelfUpdate.h"
#include "launcher/core/packaging/MacStart.h"
#include "launcher/core/packaging/LinuxMenuEntry.h"
#include "launcher/core/packaging/MacUninstall.h"
#include "launcher/core/packaging/MoveToApplications.h"

namespace velkorand::launcher {

namespace {

using core::files::LauncherPaths;
using core::instance::InstanceClaim;
using core::instance::InstanceLock;
using core::instance::LockAttempt;
using core::logs::LauncherLog;
namespace packaging = core::packaging;

// The platform branches below use 1 for macOS and 2 for Linux.
constexpr int kOs = LauncherPaths::CurrentOs;

// The returned function holds no state and looks up std::cerr at each call, so one made before the
// log is installed still writes through the log afterwards.
packaging::LauncherStateFile::Log ErrorLog() {
  return [](const std::string& line) { std::cerr << line << '\n'; };
}

// Tests existence only, not whether the file can be read; a symbolic link whose target is gone
// counts as missing.
bool FileExists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

}  // namespace

// Also right after a start that ended early: with no lock held the release does nothing, and the
// log is still null if the early check or the claim ended the start.
Program::~Program() {
  ReleaseLock();
  if (log_) log_->Dispose();
}

Program::Decision Program::Start(int argc, char* argv[]) {
  for (int i = 1; i < argc; ++i) Arguments.emplace_back(argv[i]);

  if (const std::optional<Decision> early = EarlyExit()) return *early;

  // The claim comes before anything else starts: a second start only hands the focus over and
  // leaves no trace, not even a rotated log.
  const LauncherPaths paths = LauncherPaths::Current();
  // None is passed on as it is: the claim still runs, and this start then has no focus pipe name.
  const std::optional<std::string> pipeName = core::instance::FocusPipe::TryForCurrentUser();
  InstanceClaim claim = core::instance::SingleInstance::Claim(paths.Settings, pipeName, ClaimBudget);
  if (claim.AlreadyRunning) return Decision{Next::Exit, ExitAnotherRuns};

  log_ = LauncherLog::Start(paths.Logs, claim.Lock != nullptr, std::cout.rdbuf(), std::cerr.rdbuf());
  // From here on standard output and error run through the log; the crash and fault handlers
  // of the process write to it as well.
  log_->Install();

  // A lock error doesn't end the start: the claim can come back neither already running nor
  // holding a lock, and the steps below have to cope with a null lock. Printed only after the log
  // is installed, so that the line reaches it.
  if (claim.LockError) std::cerr << "[LAUNCHER] running without the single-instance lock: " << *claim.LockError << '\n';

  // Has to come before health, the self-update, the stager and the previous-launcher offer, which
  // all take this build.
  InstalledBuild = RecordingBuild();
  Health = packaging::LauncherHealth::Start(claim, StateFile(), InstalledBuild, ErrorLog());

  // Only a macOS bundle swaps itself in at start; the other systems' entry program starts the
  // current build itself.
  if (kOs == 1) {
    // The lock still belongs to the claim here, so ReleaseLock would find nothing to close; the
    // self-update gets its own way to let go of it.
    const auto releaseClaim = [&claim]() {
      if (claim.Lock) claim.Lock->Dispose();
    };
    // A value means another build took over, and it becomes this process's exit code; none lets
    // this build carry on.
    const std::optional<int> handedOver = packaging::MacSelfUpdate::Run(
        claim, InstalledBuild, paths.Settings, LauncherPaths::HomeFolder(), Arguments, releaseClaim, ErrorLog());
    if (handedOver) return Decision{Next::Exit, *handedOver};
  }

  Stager = StagerFor(claim, InstalledBuild);
  if (kOs == 1) Previous = MacPreviousFor(InstalledBuild, paths.Settings);
  // From here the lock is this program's: its destruction closes it, also when the UI throws.
  SetLock(claim.Lock);
  SettingsDir = paths.Settings;

  // Without the lock another launcher may be running over the same settings folder, and the sweeps
  // could delete files it still needs.
  if (HoldsLock()) {
    const int deleted = packaging::AccessKeyLeftovers::SweepLeftovers(paths.Settings);
    if (deleted > 0) {
      std::cerr << "[LAUNCHER] deleted " << deleted << " access-key hand-off file(s) left from an earlier run\n";
    }
    core::files::OwnedTemporaries::Sweep(paths.Settings);
  }

  // Without the lock this launcher doesn't listen for focus frames: the holder does.
  if (HoldsLock()) FocusPipeName = pipeName;

  return Decision{Next::Window, 0};
}

std::optional<Program::Decision> Program::EarlyExit() {
  // The pipe name is looked up here because this check runs before the start-up has fetched its
  // own; without a name nothing is forwarded and the answer is false.
  const auto forward = []() {
    const std::optional<std::string> name = core::instance::FocusPipe::TryForCurrentUser();
    return name && core::instance::FocusPipe::TryForward(*name, ClaimBudget, &FileExists);
  };
  // The log hasn't started: these lines go to the plain standard error.
  const int decision = packaging::MoveToApplications::Decide(kOs, core::base::LauncherBuild, ExecutablePath(),
                                                             &packaging::LinuxPackage::RealPath, forward, ErrorLog());
  if (decision == packaging::MoveToApplications::BroughtForward) return Decision{Next::Exit, ExitAnotherRuns};
  if (decision == packaging::MoveToApplications::ShowOnlyMoveWindow) return Decision{Next::MoveOnly, 0};
  return std::nullopt;
}

// A null lock is allowed and makes HoldsLock answer false.
void Program::SetLock(std::shared_ptr<InstanceLock> lock) {
  std::lock_guard guard(lockMutex_);
  lock_ = std::move(lock);
}

bool Program::HoldsLock() const {
  std::lock_guard guard(lockMutex_);
  return lock_ != nullptr;
}

// The swap under the mutex lets just one caller leave with the lock, so two threads releasing
// together close it once. Closing happens outside the mutex, so HoldsLock never waits for it, but
// it can answer false shortly before the file is closed.
void Program::ReleaseLock() {
  std::shared_ptr<InstanceLock> released;
  {
    std::lock_guard guard(lockMutex_);
    released.swap(lock_);
  }
  if (released) released->Dispose();
}

// Needs the settings folder that Start fixes. A failed attempt stores null, and the caller learns
// the reason from the returned attempt.
LockAttempt Program::RetakeLock() {
  LockAttempt attempt = InstanceLock::TryTake(SettingsDir);
  SetLock(attempt.Lock);
  return attempt;
}

std::optional<std::string> Program::ExecutablePath() {
  std::string path(4096, '\0');
  const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
  // readlink adds no terminator and cuts a long path without an error, so a result that fills all
  // 4096 bytes is refused as possibly cut. For "/opt/app/launcher" it returns 17, and the buffer
  // shrinks to those 17 characters.
  if (length <= 0 || static_cast<std::size_t>(length) >= path.size()) return std::nullopt;
  path.resize(static_cast<std::size_t>(length));
  return path;
}

std::optional<std::int32_t> Program::RecordingBuild() {
  std::optional<std::string> path = ExecutablePath();
  if (!path) return std::nullopt;
  const std::string home = LauncherPaths::HomeFolder();
  std::optional<std::string> folder = packaging::LauncherLayout::DirectoryFor(
      kOs, home, LauncherPaths::LocalApplicationData(), &LauncherPaths::ProcessEnvironment);
  // Both paths are resolved so that a launcher folder reached through a symbolic link takes the
  // same form as the executable's path.
  if (kOs == 2 && folder) {
    path = packaging::LinuxPackage::RealPath(*path);
    folder = packaging::LinuxPackage::RealPath(*folder);
  } else if (kOs == 1) {
    path = packaging::MacStart::Canonical(*path, &packaging::LinuxPackage::RealPath);
  }
  return packaging::LauncherStateFile::RecordingBuild(kOs, *path, folder, core::base::LauncherBuild);
}

std::shared_ptr<packaging::LauncherStateFile> Program::StateFile() {
  const std::optional<std::string> folder = packaging::LauncherStateFile::DirectoryFor(
      kOs, LauncherPaths::HomeFolder(), LauncherPaths::LocalApplicationData(), &LauncherPaths::ProcessEnvironment);
  if (!folder) return nullptr;
  return std::make_shared<packaging::LauncherStateFile>(*folder);
}

std::unique_ptr<packaging::LauncherStager> Program::StagerFor(const InstanceClaim& claim,
                                                              std::optional<std::int32_t> build) {
  std::unique_ptr<packaging::LauncherStager> stager = packaging::LauncherStager::For(
      kOs, claim.Lock != nullptr, build, LauncherPaths::HomeFolder(), LauncherPaths::LocalApplicationData(),
      &LauncherPaths::ProcessEnvironment, ErrorLog(), !packaging::MacSelfUpdate::CantWriteBuild().has_value());
  // With no stager LauncherDir keeps its earlier value, which is none during the start-up.
  if (stager) LauncherDir = stager->Layout().Folder();
  return stager;
}

std::unique_ptr<packaging::PreviousLauncher> Program::MacPreviousFor(std::optional<std::int32_t> build,
                                                                     const std::string& settingsFolder) {
  return MacPreviousFor(build, settingsFolder, MacPlaces{kOs, LauncherPaths::HomeFolder()});
}

std::unique_ptr<packaging::PreviousLauncher> Program::MacPreviousFor(std::optional<std::int32_t> build,
                                                                     const std::string& settingsFolder,
                                                                     const MacPlaces& places) {
  // Checked before the swap host is made, so other systems and a process without a running build
  // create nothing.
  if (places.Os != 1 || !build) return nullptr;
  // The offer checks the previous bundle's signature through this host before it is offered.
  auto host = std::make_shared<packaging::MacSwapHost>(settingsFolder, ErrorLog(), places.Codesign);
  return packaging::PreviousLauncher::For(places.Os, build, places.Home, places.Applications, std::move(host),
                                          ErrorLog(), [this]() { return HoldsLock(); });
}

std::unique_ptr<packaging::LauncherUninstall> Program::UninstallFor(const std::string& gameRoot,
                                                                   std::function<bool()> gameRunning) {
  // Depends on the build Start recorded, so a program that hasn't been started asks with no build.
  if (!packaging::LauncherUninstall::OfferedOn(kOs, InstalledBuild.has_value())) return nullptr;
  const std::string home = LauncherPaths::HomeFolder();
  packaging::UninstallPlaces places =
      kOs == 1 ? packaging::MacUninstall::Places("/Applications", home, gameRoot)
               : packaging::LauncherUninstall::LinuxPlaces(home, &LauncherPaths::ProcessEnvironment, gameRoot);
  const LauncherPaths paths = LauncherPaths::Current();
  // Holds its own copy of the paths because it runs after this function has returned; the inner
  // function may refer to that copy, as it is used during the removal.
  auto removeKeychainItems = [paths]() {
    packaging::MacUninstall::RemoveKeychainItems([&paths](const core::account::SecretItem& item) {
      return core::account::SecretStores::ForCurrentOs(paths, item);
    });
  };
  // On Linux the launcher's package may have put an entry in the desktop's menu: it goes too, so
  // no entry is left that starts removed files.
  std::function<void()> removeMenuEntry = []() {};
  if (kOs == 2) {
    removeMenuEntry = [entry = packaging::LinuxMenuEntry::PathFor(home, &LauncherPaths::ProcessEnvironment)]() {
      packaging::LinuxMenuEntry::Remove(entry);
    };
  }
  // The uninstall keeps functions bound to this program, so the program must outlive it.
  return std::make_unique<packaging::LauncherUninstall>(
      std::move(places), std::move(gameRunning), [this]() { return HoldsLock(); }, std::move(removeMenuEntry),
      [this]() { ReleaseLock(); }, std::move(removeKeychainItems));
}

}  // namespace velkorand::launcher
