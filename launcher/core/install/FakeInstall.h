#pragma once
// A scripted install engine that makes the install panel show one named situation without any
// server (chosen by VELKORAND_LAUNCHER_FAKE_INSTALL): checks answer the situation's outcome at
// once, updates and repairs report two steps of progress and then hold until they are stopped.
// The "checking" situation's check never answers: it throws RunUnansweredException, which the
// install flow keeps as a run without end.
//
// Runs block the calling worker thread only while they hold; any thread may call them.
#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include "launcher/core/updates/IGameInstall.h"

namespace velkorand::launcher::core::install {

class FakeInstall final : public updates::IGameInstall {
 public:
  // Waits the span (none: without end), throwing base::Cancelled once the token asks to stop.
  using Wait = std::function<void(std::optional<std::chrono::milliseconds> span, std::stop_token stop)>;

  static constexpr const char* Installed = "0.42.1";
  static constexpr const char* Offered = "0.43.0";

  // `wait`: empty waits on the real clock.
  explicit FakeInstall(std::string scenario, Wait wait = {});

  // The installed version the panel starts with for a scenario.
  static std::optional<std::string> CurrentFor(const std::string& scenario);

  updates::InstallOutcome CheckAsync(const ProgressReceiver& progress, std::stop_token stop) override;
  updates::InstallOutcome UpdateAsync(const ProgressReceiver& progress, std::stop_token stop) override;
  updates::InstallOutcome RepairAsync(const ProgressReceiver& progress, std::stop_token stop) override;

  // Waits on the real clock, honouring the token.
  static void RealWait(std::optional<std::chrono::milliseconds> span, std::stop_token stop);

 private:
  updates::InstallOutcome Hold(const ProgressReceiver& progress, std::stop_token stop);

  const std::string scenario_;
  const Wait wait_;
};

}  // namespace velkorand::launcher::core::install
