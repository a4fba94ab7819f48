#include "launcher/app/compose/Program.h"

#include <unistd.h>

#include <iostream>
#include <string_view>

#include "launcher/app/compose/App.h"
#include "launcher/core/account/SecretStores.h"
#include "launcher/core/base/BuildConfig.h"
#include "launcher/core/files/LauncherPaths.h"
#include "launcher/core/files/OwnedTemporaries.h"
#include "launcher/core/instance/FocusPipe.h"
#include "launcher/core/logs/LauncherLog.h"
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

constexpr int kOs = LauncherPaths::CurrentOs;

packaging::LauncherStateFile::Log ErrorLog() {
  return [](const std::string& line) { std::cerr << line << '\n'; };
}

bool FileExists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// Disposes the log however Main leaves, and puts the console streams back.
class LogGuard {
 public:
  explicit LogGuard(std::shared_ptr<LauncherLog> log) : log_(std::move(log)) {}
  ~LogGuard() {
    if (log_) log_->Dispose();
  }
  LogGuard(const LogGuard&) = delete;
  LogGuard& operator=(const LogGuard&) = delete;

 private:
  std::shared_ptr<LauncherLog> log_;
};

// Closes whatever lock the program holds when Main ends, also when the UI throws.
class LockGuard {
 public:
  explicit LockGuard(Program& program) : program_(program) {}
  ~LockGuard() { program_.ReleaseLock(); }
  LockGuard(const LockGuard&) = delete;
  LockGuard& operator=(const LockGuard&) = delete;

 private:
  Program& program_;
};

}  // namespace

int Program::Main(int argc, char* argv[]) {
  Program program;
  for (int i = 1; i < argc; ++i) program.Arguments.emplace_back(argv[i]);

  if (const std::optional<int> early = program.EarlyExit(argc, argv)) return *early;

  // The claim comes before anything else starts: a second start only hands the focus over and
  // leaves no trace, not even a rotated log.
  const LauncherPaths paths = LauncherPaths::Current();
  const std::optional<std::string> pipeName = core::instance::FocusPipe::TryForCurrentUser();
  InstanceClaim claim = core::instance::SingleInstance::Claim(paths.Settings, pipeName, ClaimBudget);
  if (claim.AlreadyRunning) return ExitAnotherRuns;

  std::shared_ptr<LauncherLog> log = LauncherLog::Start(paths.Logs, claim.Lock != nullptr, std::cout.rdbuf(),
                                                        std::cerr.rdbuf());
  LogGuard logGuard(log);
  // From here on standard output and error run through the log; the crash and fault handlers
  // of the process write to it as well.
  log->Install();

  if (claim.LockError) std::cerr << "[LAUNCHER] running without the single-instance lock: " << *claim.LockError << '\n';

  program.InstalledBuild = RecordingBuild();
  program.Health = packaging::LauncherHealth::Start(claim, StateFile(), program.InstalledBuild, ErrorLog());

  // Only a macOS bundle swaps itself in at start; the other systems' entry program starts the
  // current build itself.
  if (kOs == 1) {
    const auto releaseClaim = [&claim]() {
      if (claim.Lock) claim.Lock->Dispose();
    };
    const std::optional<int> handedOver =
        packaging::MacSelfUpdate::Run(claim, program.InstalledBuild, paths.Settings, LauncherPaths::HomeFolder(),
                                      program.Arguments, releaseClaim, ErrorLog());
    if (handedOver) return *handedOver;
  }

  program.Stager = program.StagerFor(claim, program.InstalledBuild);
  if (kOs == 1) program.Previous = program.MacPreviousFor(program.InstalledBuild, paths.Settings);
  program.SetLock(claim.Lock);
  program.SettingsDir = paths.Settings;
  LockGuard lockGuard(program);

  if (program.HoldsLock()) {
    const int deleted = packaging::AccessKeyLeftovers::SweepLeftovers(paths.Settings);
    if (deleted > 0) {
      std::cerr << "[LAUNCHER] deleted " << deleted << " access-key hand-off file(s) left from an earlier run\n";
    }
    core::files::OwnedTemporaries::Sweep(paths.Settings);
  }

  // Without the lock this launcher doesn't listen for focus frames: the holder does.
  if (program.HoldsLock()) program.FocusPipeName = pipeName;

  return App::Run(program, log.get(), argc, argv);
}

std::optional<int> Program::EarlyExit(int argc, char* argv[]) {
  const auto forward = []() {
    const std::optional<std::string> name = core::instance::FocusPipe::TryForCurrentUser();
    return name && core::instance::FocusPipe::TryForward(*name, ClaimBudget, &FileExists);
  };
  // The log hasn't started: these lines go to the plain standard error.
  const int decision = packaging::MoveToApplications::Decide(kOs, core::base::LauncherBuild, ExecutablePath(),
                                                             &packaging::LinuxPackage::RealPath, forward, ErrorLog());
  if (decision == packaging::MoveToApplications::BroughtForward) return ExitAnotherRuns;
  if (decision == packaging::MoveToApplications::ShowOnlyMoveWindow) {
    MoveOnly = true;
    return App::RunMoveOnly(*this, argc, argv);
  }
  return std::nullopt;
}

void Program::SetLock(std::shared_ptr<InstanceLock> lock) {
  std::lock_guard guard(lockMutex_);
  lock_ = std::move(lock);
}

bool Program::HoldsLock() const {
  std::lock_guard guard(lockMutex_);
  return lock_ != nullptr;
}

void Program::ReleaseLock() {
  std::shared_ptr<InstanceLock> released;
  {
    std::lock_guard guard(lockMutex_);
    released.swap(lock_);
  }
  if (released) released->Dispose();
}

LockAttempt Program::RetakeLock() {
  LockAttempt attempt = InstanceLock::TryTake(SettingsDir);
  SetLock(attempt.Lock);
  return attempt;
}

std::optional<std::string> Program::ExecutablePath() {
  std::string path(4096, '\0');
  const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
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
  if (places.Os != 1 || !build) return nullptr;
  // The offer checks the previous bundle's signature through this host before it is offered.
  auto host = std::make_shared<packaging::MacSwapHost>(settingsFolder, ErrorLog(), places.Codesign);
  return packaging::PreviousLauncher::For(places.Os, build, places.Home, places.Applications, std::move(host),
                                          ErrorLog(), [this]() { return HoldsLock(); });
}

std::unique_ptr<packaging::LauncherUninstall> Program::UninstallFor(const std::string& gameRoot,
                                                                   std::function<bool()> gameRunning) {
  if (!packaging::LauncherUninstall::OfferedOn(kOs, InstalledBuild.has_value())) return nullptr;
  const std::string home = LauncherPaths::HomeFolder();
  packaging::UninstallPlaces places =
      kOs == 1 ? packaging::MacUninstall::Places("/Applications", home, gameRoot)
               : packaging::LauncherUninstall::LinuxPlaces(home, &LauncherPaths::ProcessEnvironment, gameRoot);
  const LauncherPaths paths = LauncherPaths::Current();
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
  return std::make_unique<packaging::LauncherUninstall>(
      std::move(places), std::move(gameRunning), [this]() { return HoldsLock(); }, std::move(removeMenuEntry),
      [this]() { ReleaseLock(); }, std::move(removeKeychainItems));
}

}  // namespace velkorand::launcher
