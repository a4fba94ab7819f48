#pragma once
// What came of asking for the launcher build a game manifest names: nothing to do, staged beside
// the running build, recorded as bad, or not stageable, with the build and a reason. The game
// installer hands it to the install flow; the launcher stager makes it. A plain value.
#include <cstdint>
#include <optional>
#include <string>

namespace velkorand::launcher::core::updates {

// The install panel and the reports read these values, so they never change.
enum class LauncherStageResult : std::int32_t {
  None = 0,    // nothing to do
  Staged = 1,  // the build is staged and verified
  Bad = 2,     // the build is recorded as bad
  Failed = 3,  // it can't be staged
};

struct LauncherOutcome {
  LauncherStageResult Result = LauncherStageResult::None;
  std::optional<std::int64_t> Build;
  std::optional<std::string> Reason;

  bool operator==(const LauncherOutcome&) const = default;
};

}  // namespace velkorand::launcher::core::updates
