#pragma once
// What the play flow needs of the install flow (the state machine behind the install panel):
// its change event, which the play flow raises too so that every listener refreshes after a Play
// and after a game exit; the caption and installed-version state; the uninstall halt; the check
// run after a game exit; and the place for the play flow's game-running test. The install flow
// implements it; it depends on nothing but base, so it can do so from any layer. Everything but
// SetGameRunning's function belongs to the UI thread.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "launcher/core/base/Job.h"
#include "launcher/core/base/Signal.h"

namespace velkorand::launcher::core::launch {

class IInstallFlow {
 public:
  virtual ~IInstallFlow() = default;

  // Raised after every change of the install panel's state.
  virtual base::Signal<>& Changed() = 0;
  // "version " + the installed version, or "after the install" when nothing is installed.
  virtual std::string PlayCaption() const = 0;
  // The version of the installed version folder; none when nothing is installed.
  virtual std::optional<std::string> InstalledVersion() const = 0;
  // Halted for an uninstall: no Play is offered any more.
  virtual bool Halted() const = 0;
  // Starts a check run after the game exited, unless the account is signed out or a check may
  // not start now.
  virtual base::Job CheckAfterGameAsync() = 0;
  // Replaces the test the install flow asks before a repair or a restart to update; it may be
  // called on any thread.
  virtual void SetGameRunning(std::function<bool()> running) = 0;

  // The version of a version folder name: the part before the first "~".
  static std::string VersionOf(std::string_view folder);
};

}  // namespace velkorand::launcher::core::launch
