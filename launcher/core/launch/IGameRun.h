#pragma once
// What the play flow drives: the runner of the installed game (GameRunner) or of a developer's
// checkout (CheckoutRunner). Each runner has at most one run going. Start belongs to the UI
// thread; Exited is raised on the thread that saw the run end; Active may be asked anywhere.
#include <optional>
#include <string>

#include "launcher/core/base/Signal.h"

namespace velkorand::launcher::core::launch {

class IGameRun {
 public:
  virtual ~IGameRun() = default;

  // Raised with the runner once a run has ended and the runner is idle again.
  virtual base::Signal<IGameRun&>& Exited() = 0;
  // Starts a run now: the user sentence that kept it from starting, or none when it started.
  virtual std::optional<std::string> Start() = 0;
  // Whether a run is going (started, or taken over from an earlier launcher).
  virtual bool Active() const = 0;
  // Takes over a run that an earlier launcher left going; answers whether one was taken.
  virtual bool AdoptEarlier() { return false; }
};

}  // namespace velkorand::launcher::core::launch
