#pragma once
// The operating-system side of the bundle self-update: the atomic exchange of two bundles, the
// code-signature check with a bounded wait, starting a launcher program, the 250 ms pause, the
// access check. Its checkpoints do nothing. Used on the start-up thread only.
#include <chrono>
#include <optional>
#include <string>

#include "launcher/core/packaging/IMacSwapHost.h"
#include "launcher/core/packaging/LauncherStateFile.h"

namespace velkorand::launcher::core::packaging {

class MacSwapHost : public IMacSwapHost {
 public:
  static constexpr const char* CodesignTool = "/usr/bin/codesign";
  static constexpr std::chrono::milliseconds DefaultVerifyTimeout = std::chrono::seconds(60);
  static constexpr std::chrono::milliseconds ErrorTextWait = std::chrono::seconds(1);
  static constexpr std::chrono::milliseconds PauseLength = std::chrono::milliseconds(250);

  MacSwapHost(std::string settingsFolder, LauncherStateFile::Log log, std::string codesignTool = CodesignTool,
              std::optional<std::chrono::milliseconds> verifyTimeout = std::nullopt);

  void Exchange(const std::string& a, const std::string& b) override;
  bool Verify(const std::string& bundle) override;
  std::unique_ptr<IStartedBuild> Start(const std::string& program, const std::string& workingFolder,
                                       const std::vector<std::string>& arguments) override;
  void Pause() override;
  void At(MacSwapStep step) override;
  int Access(const std::string& path, int mode) override;
  const std::string& SettingsFolder() const override { return settingsFolder_; }

 private:
  bool RunVerify(const std::string& bundle);
  void Log(const std::string& line) const;

  std::string settingsFolder_;
  LauncherStateFile::Log log_;
  std::string codesignTool_;
  std::chrono::milliseconds verifyTimeout_;
};

}  // namespace velkorand::launcher::core::packaging
