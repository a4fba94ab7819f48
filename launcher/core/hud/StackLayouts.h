#pragma once
// The spare-height rules of the step stack and the plate column, and the whole-unit width of
// the game column. The views measure and place their children; these functions decide the
// rectangles. Pure functions, safe on any thread.
#include <vector>

#include "launcher/core/hud/Octagon.h"

namespace velkorand::launcher::core::hud {

// A child of a step stack after the plain vertical stacking: its rectangle includes its margin.
struct StackChild {
  HudRect Slot;
  bool Visible = true;
  bool Footer = false;  // exactly a step footer
};

// A child of the plate column.
struct PlateChild {
  double DesiredHeight = 0;
  double BottomMargin = 0;
  bool Visible = true;
  bool Panel = false;  // carries the panel style
};

struct PlateSlot {
  double Y = 0;
  double Height = 0;
  bool operator==(const PlateSlot&) const = default;
};

class StackLayouts {
 public:
  // Gives a step stack's height beyond its content to the space above its first visible footer
  // (that footer and all after it move down), or else to its last visible child. `desired`
  // includes the stack's own margins. Returns the slots, changed or not.
  static std::vector<HudRect> SpreadStep(const std::vector<StackChild>& children, double finalHeight,
                                         double desired, double marginTop, double marginBottom);

  // Top to bottom at full width, each at its desired height but the last visible panel, which
  // takes what is left (down to the column's bottom when nothing follows it).
  static std::vector<PlateSlot> PlateColumn(const std::vector<PlateChild>& children, double finalHeight);

  // The width a given-width decorator reports: never more than the whole-unit part on offer.
  static double GivenWidth(double childWidth, double available);
};

}  // namespace velkorand::launcher::core::hud
