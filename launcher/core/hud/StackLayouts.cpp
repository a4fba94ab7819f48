/*
 * Decides where spare height goes in the two vertical stacks and how wide the game column may be.
 * Both stack functions find the child that absorbs the space first, then return one slot per child
 * in the input order, hidden ones included.
 */
#include "launcher/core/hud/StackLayouts.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace velkorand::launcher::core::hud {

std::vector<HudRect> StackLayouts::SpreadStep(const std::vector<StackChild>& children, double finalHeight,
                                              double desired, double marginTop, double marginBottom) {
  std::vector<HudRect> slots;
  slots.reserve(children.size());
  for (const StackChild& child : children) slots.push_back(child.Slot);

  // `desired` includes the margins, so they are added back: 200 - 160 + 10 + 10 leaves 60.
  const double spare = finalHeight - desired + marginTop + marginBottom;
  // Half a unit or less, or a NaN, changes nothing.
  if (!(spare > 0.5)) return slots;

  std::optional<std::size_t> lastVisible;
  std::optional<std::size_t> footer;
  for (std::size_t i = 0; i < children.size(); ++i) {
    if (!children[i].Visible) continue;
    lastVisible = i;
    if (!footer && children[i].Footer) footer = i;
  }
  if (footer) {
    for (std::size_t i = *footer; i < children.size(); ++i) {
      if (children[i].Visible) slots[i].Y += spare;
    }
  } else if (lastVisible) {
    slots[*lastVisible].Height += spare;
  }
  return slots;
}

std::vector<PlateSlot> StackLayouts::PlateColumn(const std::vector<PlateChild>& children, double finalHeight) {
  std::optional<std::size_t> stretched;
  for (std::size_t i = 0; i < children.size(); ++i) {
    // Overwritten on each match, so the last visible panel wins.
    if (children[i].Visible && children[i].Panel) stretched = i;
  }
  std::vector<PlateSlot> slots;
  slots.reserve(children.size());
  double y = 0;
  for (std::size_t i = 0; i < children.size(); ++i) {
    double height = children[i].DesiredHeight;
    if (stretched && i == *stretched) {
      double after = 0;
      for (std::size_t j = i + 1; j < children.size(); ++j) after += children[j].DesiredHeight;
      // The panel absorbs its own bottom margin only when the children after it add up to no
      // height.
      const double extra = after == 0 ? children[i].BottomMargin : 0;
      height = std::max(0.0, finalHeight - y - after + extra);
    }
    slots.push_back({y, height});
    y += height;
  }
  return slots;
}

double StackLayouts::GivenWidth(double childWidth, double available) {
  if (std::isinf(available)) return childWidth;
  // A child of 300 offered 250.7 gets 250.
  return std::min(childWidth, std::floor(available));
}

}  // namespace velkorand::launcher::core::hud
