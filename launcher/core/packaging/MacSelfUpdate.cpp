/*
 * Runs one bundle swap for this start and turns its outcome into an exit code, or none when
 * start-up should go on. The swap object lives only for the call; a build that couldn't be written
 * is kept in a static so that it can be shown later.
 */
#include "launcher/core/packaging/MacSelfUpdate.h"

#include "launcher/core/packaging/MacBundleSwap.h"
#include "launcher/core/packaging/MacSwapHost.h"

namespace velkorand::launcher::core::packaging {

std::optional<int> MacSelfUpdate::Run(const instance::InstanceClaim& claim, std::optional<std::int32_t> runningBuild,
                                      const std::string& settingsFolder, const std::string& homeFolder,
                                      const std::vector<std::string>& arguments,
                                      const std::function<void()>& releaseLock, const LauncherStateFile::Log& log,
                                      const Places& places) {
  // Without the lock another launcher may be at work on the same bundles, and without a build
  // number there is nothing to compare with.
  if (!claim.Lock || !runningBuild) return std::nullopt;
  const std::optional<std::string> stateFolder = LauncherStateFile::DirectoryFor(1, homeFolder, "", {});
  if (!stateFolder) return std::nullopt;
  std::shared_ptr<IMacSwapHost> host =
      places.Host ? places.Host : std::make_shared<MacSwapHost>(settingsFolder, log, places.CodesignTool);
  MacBundleSwap swap(places.Applications, *stateFolder, *runningBuild, std::move(host), log);

  // Must come before AtStart, which would otherwise act on bad records that a reinstall makes
  // void.
  swap.ClearBadOnReinstall();
  const MacSwapResult result = swap.AtStart();
  if (result.Outcome == MacSwapOutcome::CantWrite && result.Build) cantWriteBuild_ = *result.Build;
  if (swap.HandBackAfter(result).Outcome == MacSwapOutcome::HandedBack) {
    // Released first, as the build started next needs the lock.
    if (releaseLock) releaseLock();
    return swap.StartInstalled(arguments);
  }
  return swap.AfterStart(result, arguments, releaseLock);
}

std::optional<int> MacSelfUpdate::Run(const instance::InstanceClaim& claim, std::optional<std::int32_t> runningBuild,
                                      const std::string& settingsFolder, const std::string& homeFolder,
                                      const std::vector<std::string>& arguments,
                                      const std::function<void()>& releaseLock, const LauncherStateFile::Log& log) {
  return Run(claim, runningBuild, settingsFolder, homeFolder, arguments, releaseLock, log, Places());
}

std::optional<std::int32_t> MacSelfUpdate::CantWriteBuild() {
  const std::int32_t build = cantWriteBuild_;
  // 0 stands for none, so it can't be reported as a build.
  if (build == 0) return std::nullopt;
  return build;
}

}  // namespace velkorand::launcher::core::packaging
