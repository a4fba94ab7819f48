#pragma once
// The install engine of checkout mode, where a developer runs the game from a source checkout:
// every run ends at once, changes nothing and answers up to date, so the panel never offers an
// install. Stateless; any thread may call it.
#include "launcher/core/updates/IGameInstall.h"

namespace velkorand::launcher::core::install {

class CheckoutEngine final : public updates::IGameInstall {
 public:
  updates::InstallOutcome CheckAsync(const ProgressReceiver& progress, std::stop_token stop) override;
  updates::InstallOutcome UpdateAsync(const ProgressReceiver& progress, std::stop_token stop) override;
  updates::InstallOutcome RepairAsync(const ProgressReceiver& progress, std::stop_token stop) override;
};

}  // namespace velkorand::launcher::core::install
