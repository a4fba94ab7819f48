/*
 * Answers the previous-launcher offer's questions by reading the bundles anew on each call; the
 * only state of its own is whether the offer was taken.
 */
#include "launcher/core/packaging/MacHandBackLayout.h"

namespace velkorand::launcher::core::packaging {

MacHandBackLayout::MacHandBackLayout(std::shared_ptr<const MacBundleSwap> swap) : swap_(std::move(swap)) {}

std::optional<std::int32_t> MacHandBackLayout::Previous() const { return MacBundleSwap::BuildOf(swap_->Previous()); }

std::optional<std::int32_t> MacHandBackLayout::Current() const {
  return MacBundleSwap::BuildOf(taken_ ? swap_->Previous() : swap_->Installed());
}

// The build must be the one in Previous() and also fit to replace the running build. The second
// check runs the signature tool, so it is skipped when the first fails.
bool MacHandBackLayout::Present(std::int32_t build, const LauncherStateReading& reading) const {
  return Previous() == build && !swap_->RollbackProblem(swap_->RunningBuild(), reading);
}

std::optional<std::int32_t> MacHandBackLayout::StagedAbove(std::int32_t, const LauncherStateReading& reading,
                                                           const std::set<std::int64_t>& excluded) const {
  const std::optional<MacStagedBuild> staged = swap_->StagedToSwap(reading, excluded);
  // A build below the minimum or refused before wouldn't be swapped in at the next start, so it
  // counts as none.
  if (staged && staged->Swaps()) return staged->Build;
  return std::nullopt;
}

bool MacHandBackLayout::CanUseRunning(std::int32_t build) const {
  return MacBundleSwap::BuildOf(swap_->Installed()) == build;
}

}  // namespace velkorand::launcher::core::packaging
