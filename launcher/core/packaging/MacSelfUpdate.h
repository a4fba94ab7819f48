#pragma once
// The macOS self-update step of start-up: right after start health began, the lock holder lets
// the bundle swap clean up, roll back, swap in a staged build or hand back to the previous one,
// and either goes on with its start-up or ends with the exit code of the hand-over. Start-up
// thread only, before the UI starts; CantWriteBuild may be read from any thread afterwards.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "launcher/core/instance/SingleInstance.h"
#include "launcher/core/packaging/IMacSwapHost.h"
#include "launcher/core/packaging/LauncherStateFile.h"

namespace velkorand::launcher::core::packaging {

class MacSelfUpdate {
 public:
  // Where the swap works; the defaults are the installed launcher's.
  struct Places {
    std::string Applications = "/Applications";
    std::string CodesignTool = "/usr/bin/codesign";
    // Another host in place of MacSwapHost over the settings folder.
    std::shared_ptr<IMacSwapHost> Host;
  };

  // The exit code of this process, or none to go on with the start-up.
  static std::optional<int> Run(const instance::InstanceClaim& claim, std::optional<std::int32_t> runningBuild,
                                const std::string& settingsFolder, const std::string& homeFolder,
                                const std::vector<std::string>& arguments, const std::function<void()>& releaseLock,
                                const LauncherStateFile::Log& log, const Places& places);
  static std::optional<int> Run(const instance::InstanceClaim& claim, std::optional<std::int32_t> runningBuild,
                                const std::string& settingsFolder, const std::string& homeFolder,
                                const std::vector<std::string>& arguments, const std::function<void()>& releaseLock,
                                const LauncherStateFile::Log& log);

  // The staged build that this start found it can't write into the Applications folder.
  static std::optional<std::int32_t> CantWriteBuild();

 private:
  static inline std::atomic<std::int32_t> cantWriteBuild_{0};
};

}  // namespace velkorand::launcher::core::packaging
