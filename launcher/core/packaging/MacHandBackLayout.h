#pragma once
// The previous-launcher offer's view of the macOS bundles, over the bundle swap of the running
// build. Its checks only read files and run the code-signature check. Used from the offer's
// worker task, one call at a time.
#include <atomic>
#include <memory>

#include "launcher/core/packaging/IHandBackLayout.h"
#include "launcher/core/packaging/MacBundleSwap.h"

namespace velkorand::launcher::core::packaging {

class MacHandBackLayout : public IHandBackLayout {
 public:
  explicit MacHandBackLayout(std::shared_ptr<const MacBundleSwap> swap);

  std::optional<std::int32_t> Previous() const override;
  // While taken, the previous bundle's build (it is what starts next); else the installed one's.
  std::optional<std::int32_t> Current() const override;
  bool Present(std::int32_t build, const LauncherStateReading& reading) const override;
  // Looks above the running build, whatever build is given.
  std::optional<std::int32_t> StagedAbove(std::int32_t build, const LauncherStateReading& reading,
                                          const std::set<std::int64_t>& excluded) const override;
  bool CanUseRunning(std::int32_t build) const override;
  void SetTaken(bool taken) override { taken_ = taken; }

 private:
  std::shared_ptr<const MacBundleSwap> swap_;
  std::atomic<bool> taken_{false};
};

}  // namespace velkorand::launcher::core::packaging
