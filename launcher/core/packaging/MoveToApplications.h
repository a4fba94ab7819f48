#pragma once
// The very first start-up decision on macOS, before the single-instance lock: a launcher started
// outside the installed bundle either brings forward a launcher that already runs, or shows only
// the window asking the user to move it into the Applications folder. Start-up thread only.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "launcher/core/packaging/LauncherStateFile.h"
#include "launcher/core/packaging/MacStart.h"

namespace velkorand::launcher::core::packaging {

class MoveToApplications {
 public:
  static constexpr int GoOn = 0;
  static constexpr int BroughtForward = 1;  // start-up exits with 75
  static constexpr int ShowOnlyMoveWindow = 2;

  // True when a running launcher took the focus frame.
  using FocusForwarder = std::function<bool()>;

  static int Decide(int os, std::int32_t build, const std::optional<std::string>& processPath,
                    const MacStart::LinkResolver& resolve, const FocusForwarder& forwardFocus,
                    const LauncherStateFile::Log& log);
};

}  // namespace velkorand::launcher::core::packaging
