/*
 * Turns the process path into one of three start-up outcomes. Checks that let the launcher go on
 * come first, so forwardFocus, which acts on another process, is called only once the start is
 * known to be blocked.
 */
#include "launcher/core/packaging/MoveToApplications.h"


namespace velkorand::launcher::core::packaging {

int MoveToApplications::Decide(int os, std::int32_t build, const std::optional<std::string>& processPath,
                               const MacStart::LinkResolver& resolve, const FocusForwarder& forwardFocus,
                               const LauncherStateFile::Log& log) {
  if (os != 1 || build == 1) return GoOn;
  const std::string bundle = "/Applications/Velkorand Launcher.app";
  // An unknown path can't be judged, so start-up goes on instead of being blocked.
  if (!processPath) {
    if (log) log("[LAUNCHER] its own path is unknown, so it can't check it runs from " + bundle);
    return GoOn;
  }
  if (!MacStart::Blocks(build, MacStart::Canonical(*processPath, resolve))) return GoOn;
  const std::string line = "[LAUNCHER] started outside " + bundle + " (" +
                           NameOf(MacStart::PlaceOf(*processPath)) + ": " + *processPath + ")";
  // A missing forwarder counts as no running launcher and leads to the move window.
  if (forwardFocus && forwardFocus()) {
    if (log) log(line + " while a launcher runs: brought that one forward");
    return BroughtForward;
  }
  if (log) log(line + ": showing only the instruction to move it there");
  return ShowOnlyMoveWindow;
}

}  // namespace velkorand::launcher::core::packaging
