/*
 * Gives the notice box the viewport height that the rest of the page leaves over.
 */
#include "launcher/core/legal/NoticeBoxFit.h"

#include <algorithm>
#include <cmath>

namespace velkorand::launcher::core::legal {

std::optional<double> NoticeBoxFit::Fit(const NoticeBoxGeometry& g) {
  const double edge = g.FrameHeight - g.BoxHeight;
  const double below = g.ExtentHeight - (g.FrameTop + g.FrameHeight);
  // Viewport 600, frame top 200, edge 10 and 30 below give 360.
  const double fit = std::clamp(g.ViewportHeight - g.FrameTop - edge - below, kLeast, kMost);
  if (std::abs(fit - g.CurrentLimit) > kSlack) return fit;
  return std::nullopt;
}

}  // namespace velkorand::launcher::core::legal
