#pragma once
// Runs of the scripted install engine that the Play page's tests queue.
#include <optional>
#include <utility>
#include <vector>

#include "tests/launcher/core/install/ScriptedEngine.h"

namespace velkorand::launcher::playsteps {

using core::install::testing::Step;

// A run that answers at once.
inline Step Answer(core::updates::InstallOutcome outcome) {
  Step step;
  step.Outcome = std::move(outcome);
  return step;
}

// A run that reports, then answers, or without an outcome holds until it is stopped.
inline Step Reporting(std::vector<core::updates::InstallProgress> reports,
                      std::optional<core::updates::InstallOutcome> outcome) {
  Step step;
  step.Reports = std::move(reports);
  step.Hold = !outcome;
  step.Outcome = std::move(outcome);
  return step;
}

// A run that holds until it is let go or stopped.
inline Step Holding() { return Reporting({}, std::nullopt); }

}  // namespace velkorand::launcher::playsteps
