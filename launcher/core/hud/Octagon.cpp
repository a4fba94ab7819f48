/*
 * Computes the corner points of chamfered panels and the bands of the hatch. Inner gets its
 * rectangle and cut from ChildClip and passes them through Shape, which holds them to zero or more
 * before Points lays out the corners.
 */
#include "launcher/core/hud/Octagon.h"

#include <algorithm>
#include <cmath>

namespace velkorand::launcher::core::hud {

OctPoints Octagon::Points(double width, double height, double chamfer) {
  // std::min keeps its first argument when the comparison fails, so a NaN chamfer survives.
  double c = std::min(chamfer, width * 0.5);
  double v = Phi * c;
  // For 100 × 10 with chamfer 6, v would be 9.7; it becomes 5 and c about 3.09.
  if (v > height * 0.5) {
    v = height * 0.5;
    c = v / Phi;
  }
  const double w = width;
  const double h = height;
  return {{{c, 0}, {w - c, 0}, {w, v}, {w, h - v}, {w - c, h}, {c, h}, {0, h - v}, {0, v}}};
}

OctClip Octagon::ChildClip(double width, double height, double thickness, double chamfer, double offsetX,
                           double offsetY) {
  return {{thickness - offsetX, thickness - offsetY, width - 2 * thickness, height - 2 * thickness},
          chamfer - thickness * G};
}

OctPoints Octagon::Shape(double x, double y, double width, double height, double chamfer) {
  // std::max returns 0 for a NaN here, so unlike Points this never passes one on.
  OctPoints points = Points(std::max(0.0, width), std::max(0.0, height), std::max(0.0, chamfer));
  for (HudPoint& point : points) {
    point.X += x;
    point.Y += y;
  }
  return points;
}

OctPoints Octagon::Inner(double width, double height, double thickness, double chamfer) {
  const OctClip clip = ChildClip(width, height, thickness, chamfer, 0, 0);
  return Shape(clip.Rect.X, clip.Rect.Y, clip.Rect.Width, clip.Rect.Height, clip.Chamfer);
}

std::vector<Stripe> Octagon::Stripes(double width, double height) {
  std::vector<Stripe> stripes;
  // With an infinite size the loop below would never reach its end.
  if (!std::isfinite(width) || !std::isfinite(height)) return stripes;
  const double d = StripeHalf;
  const double h = height;
  // Counted, not summed, so that a long row doesn't drift.
  for (int k = 0;; ++k) {
    // Bands lean right by the full height, so the first starts that far left. At 20 × 10 they
    // start at -10, 4 and 18.
    const double x = -h + StripePeriod * k;
    if (!(x < width)) break;
    stripes.push_back({{{x - d, h}, {x + d, h}, {x + h + d, 0}, {x + h - d, 0}}});
  }
  return stripes;
}

}  // namespace velkorand::launcher::core::hud
