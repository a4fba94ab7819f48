#pragma once
// A finished install run as the install flow hands it to the install reports: the kind reported,
// the outcome (none when the run was stopped), the facts the installer gathered, how long it took,
// and whether the install panel still holds damaged files from an earlier run. A plain value.
#include <chrono>
#include <optional>

#include "launcher/core/updates/IGameInstall.h"

namespace velkorand::launcher::core::updates {

struct RunEnd {
  RunKind Run = RunKind::Install;
  std::optional<InstallOutcome> Outcome;
  std::optional<RunFacts> Facts;
  std::chrono::nanoseconds Took{0};
  bool DamageHeld = false;

  bool operator==(const RunEnd&) const = default;
};

}  // namespace velkorand::launcher::core::updates
