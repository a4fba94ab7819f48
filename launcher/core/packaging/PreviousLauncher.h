#pragma once
// The previous-launcher offer: go back to the bundle the running build replaced, by recording the
// running build bad so that the next start hands back to it, or undo that while this process
// still runs. Status, Use and Undo run on the card's worker task, one at a time; Line and Taken
// may be called from the UI thread.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "launcher/core/packaging/IHandBackLayout.h"
#include "launcher/core/packaging/IMacSwapHost.h"
#include "launcher/core/packaging/LauncherStateFile.h"

namespace velkorand::launcher::core::packaging {

enum class HandBack : std::int32_t {
  Offered = 0,          // the previous bundle can be used
  UndoOffered = 1,      // the offer was taken in this run and can be undone
  NotInstalled = 2,     // no offer: not an installed launcher (set by the card)
  NotCurrent = 3,       // the installed bundle is no longer the running build
  NoPrevious = 4,       // no previous bundle, or it holds the running build
  StateUnreadable = 5,  // state.json is unusable or unreadable
  Bad = 6,              // the previous build is recorded bad
  BelowMinimum = 7,     // the previous build is below min_launcher_build
  NoLock = 8,           // this process doesn't hold the single-instance lock
  UndoNoLock = 9,       // the offer was taken, but the lock is gone
  Missing = 10,         // the previous bundle fails the restore checks
};

struct HandBackStatus {
  HandBack State = HandBack::NotInstalled;
  std::optional<std::int32_t> Previous;    // the previous bundle's build
  std::optional<std::int32_t> Starts;      // the build that starts from the next start if the user goes on
  std::optional<std::int32_t> UndoStarts;  // the build that would start from the next start after an undo

  bool operator==(const HandBackStatus&) const = default;
};

class PreviousLauncher {
 public:
  using HoldsLock = std::function<bool()>;

  PreviousLauncher(std::shared_ptr<IHandBackLayout> layout, std::shared_ptr<const LauncherStateFile> state,
                   LauncherStateFile::Log log, HoldsLock holdsLock, std::int32_t runningBuild);

  // The offer of an installed macOS launcher over its bundles, or none: not macOS, or not an
  // installed launcher (no running build).
  static std::unique_ptr<PreviousLauncher> For(int os, std::optional<std::int32_t> runningBuild,
                                               const std::string& homeFolder, const std::string& applicationsFolder,
                                               std::shared_ptr<IMacSwapHost> host, LauncherStateFile::Log log,
                                               HoldsLock holdsLock);

  HandBackStatus Status() const;
  // None when done, else the user text to show.
  std::optional<std::string> Use();
  std::optional<std::string> Undo();
  bool Taken() const { return taken_; }
  // Asks the lock function given at construction; what it throws reaches the caller.
  bool LockHeld() const { return holdsLock_(); }

  static std::string Line(const HandBackStatus& status);

 private:
  HandBackStatus NoLockStatus(std::optional<std::int32_t> previous) const;
  std::int32_t StartsAfter(std::int32_t build, const LauncherStateReading& reading,
                           std::optional<std::int32_t> extra) const;
  void Log(const std::string& line) const;

  std::shared_ptr<IHandBackLayout> layout_;
  std::shared_ptr<const LauncherStateFile> state_;
  LauncherStateFile::Log log_;
  HoldsLock holdsLock_;
  std::int32_t running_;
  std::atomic<bool> taken_{false};
};

}  // namespace velkorand::launcher::core::packaging
