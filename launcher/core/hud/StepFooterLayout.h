#pragma once
// How a step's footer places its Back and Forward buttons: side by side with a 12-unit gap when
// they fit, else Back on top and Forward at the bottom right, or, when Back may wrap, Back
// narrowed beside Forward. The measuring of a button at a given width is handed in, so the same
// rules serve the view and the tables that test them. Pure functions, safe on any thread.
#include <functional>
#include <limits>

#include "launcher/core/hud/Octagon.h"

namespace velkorand::launcher::core::hud {

struct HudSize {
  double Width = 0;
  double Height = 0;
  bool operator==(const HudSize&) const = default;
};

// One of the footer's two buttons as the layout sees it.
struct FooterButton {
  bool Counted = false;  // set and visible
  // Its desired size when offered `width` (infinite for its natural size) and unlimited or the
  // footer's height.
  std::function<HudSize(double width, double height)> Measure;
};

struct FooterMeasure {
  HudSize Desired;
  HudSize Back;
  HudSize Forward;
  bool TwoRows = false;
  bool operator==(const FooterMeasure&) const = default;
};

struct FooterArrange {
  HudRect Back;
  HudRect Forward;
  bool operator==(const FooterArrange&) const = default;
};

class StepFooterLayout {
 public:
  static constexpr double Gap = 12;
  static constexpr double Unlimited = std::numeric_limits<double>::infinity();

  // One row when not both buttons count, when the width is unlimited, or when both fit with
  // the gap (a thousandth of slack for rounding in the layout).
  static bool OneRow(bool both, double width, double backWidth, double forwardWidth);

  static FooterMeasure Measure(const FooterButton& back, const FooterButton& forward, double width, double height,
                               bool backWraps);

  // `stretch` is whether each button stretches vertically; the others sit on the bottom edge.
  static FooterArrange Arrange(const FooterMeasure& measured, double width, double height, bool backStretches,
                               bool forwardStretches);

  // A button's rectangle in the one-row layout.
  static HudRect Row(HudSize desired, bool stretches, double x, double height);
};

}  // namespace velkorand::launcher::core::hud
