#pragma once
// The chamfered outline of every HUD panel and button face. A corner cut is c wide and φ·c tall,
// so each cut edge rises φ units for one across, steeper than 45°. Also the stripes of the hatch
// that disabled faces carry. Pure functions, safe on any thread.
#include <array>
#include <vector>

namespace velkorand::launcher::core::hud {

struct HudPoint {
  double X = 0;
  double Y = 0;
  bool operator==(const HudPoint&) const = default;
};

struct HudRect {
  double X = 0;
  double Y = 0;
  double Width = 0;
  double Height = 0;
  bool operator==(const HudRect&) const = default;
};

// The inner octagon of a border, in the coordinates of a child placed inside it.
struct OctClip {
  HudRect Rect;
  double Chamfer = 0;
  bool operator==(const OctClip&) const = default;
};

using OctPoints = std::array<HudPoint, 8>;
using Stripe = std::array<HudPoint, 4>;

class Octagon {
 public:
  static constexpr double Phi = 1.618033988749895;
  // 1 − (√(1 + 1/φ²) − 1/φ): how much less chamfer an outline `t` inside another has per unit
  // of t, so that its cut edges stay exactly t inside the outer ones.
  static constexpr double G = 0.4424634841649485;
  // Width of a hatch stripe's half, measured across the band (a 5-unit band at 45°).
  static constexpr double StripeHalf = 3.5355339059327378;
  static constexpr double StripePeriod = 14;

  // Clockwise from the left end of the top edge. A box lower than the cut keeps the slope and
  // shortens the cut; a NaN chamfer stays NaN.
  static OctPoints Points(double width, double height, double chamfer);

  static OctClip ChildClip(double width, double height, double thickness, double chamfer, double offsetX,
                           double offsetY);

  // The points of Points() for sizes and a chamfer held to 0 and above, moved by (x, y).
  static OctPoints Shape(double x, double y, double width, double height, double chamfer);

  // The inner octagon of a border of this size.
  static OctPoints Inner(double width, double height, double thickness, double chamfer);

  // One band per 14 units along x, rising to the right at 45°, 5 units across.
  static std::vector<Stripe> Stripes(double width, double height);
};

}  // namespace velkorand::launcher::core::hud
