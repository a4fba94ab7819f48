#pragma once
// Start health: every start of an installed launcher build that holds the single-instance lock
// counts as one unhealthy start, and the start becomes healthy once the settings were loaded and
// the main window opened. The trial it feeds is what the bundle self-update reads to keep or roll
// back a swapped-in build. Start runs on the start-up thread; the marks and RecordIfHealthy on the
// UI thread (the object is not otherwise shared).
#include <cstdint>
#include <memory>
#include <optional>

#include "launcher/core/base/Signal.h"
#include "launcher/core/instance/SingleInstance.h"
#include "launcher/core/packaging/LauncherStateFile.h"

namespace velkorand::launcher::core::packaging {

class LauncherHealth {
 public:
  LauncherHealth(std::shared_ptr<const LauncherStateFile> state, LauncherStateFile::Log log, std::int32_t build);

  // None when the claim holds no lock, or there is no state file or no build: such a start isn't followed.
  static std::unique_ptr<LauncherHealth> Start(const instance::InstanceClaim& claim,
                                               std::shared_ptr<const LauncherStateFile> state,
                                               std::optional<std::int32_t> build, LauncherStateFile::Log log);

  // Records the start healthy once, at the later of the two marks.
  void RecordIfHealthy();

  std::int32_t Build() const { return build_; }
  bool Recorded() const { return recorded_; }
  bool SettingsLoaded = false;
  bool WindowOpened = false;

 private:
  std::shared_ptr<const LauncherStateFile> state_;
  LauncherStateFile::Log log_;
  std::int32_t build_;
  bool recorded_ = false;
};

class StartHealth {
 public:
  // Follows the window's first opening: the handler unsubscribes itself, sets WindowOpened and
  // records the start healthy if the settings are loaded too. Nothing without a health object.
  static void FollowWindow(base::Signal<>& opened, LauncherHealth* health);
};

}  // namespace velkorand::launcher::core::packaging
