/*
 * Splits the items greedily into rows, then places each finished row, since its height and left
 * edge are known only once its last item is. With widths 40, 40, 40, a width of 100 and a spacing
 * of 10, the first row takes two items (90) and starts at x = 10; the third starts at x = 60.
 */
#include "launcher/core/hud/EndWrapLayout.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace velkorand::launcher::core::hud {

WrapPlacement EndWrapLayout::Place(const std::vector<WrapItem>& items, double width, double itemSpacing,
                                   double lineSpacing) {
  WrapPlacement placement;
  placement.Slots.resize(items.size());
  const bool bounded = std::isfinite(width);
  std::size_t first = 0;
  double top = 0;
  while (first < items.size()) {
    // Gather one row.
    std::size_t end = first + 1;
    // The first item is taken without a test, so each pass advances and an oversized item can't
    // stall the loop.
    double rowWidth = items[first].Width;
    while (end < items.size() && !(bounded && rowWidth + itemSpacing + items[end].Width > width)) {
      rowWidth += itemSpacing + items[end].Width;
      ++end;
    }
    double rowHeight = 0;
    for (std::size_t i = first; i < end; ++i) rowHeight = std::max(rowHeight, items[i].Height);
    // A row wider than the strip starts at 0 and overflows to the right. Without a bound there is
    // no right edge, so the row starts at 0 as well.
    double x = bounded ? std::max(0.0, width - rowWidth) : 0;
    for (std::size_t i = first; i < end; ++i) {
      placement.Slots[i] = {x, top + (rowHeight - items[i].Height) / 2, items[i].Width, items[i].Height};
      x += items[i].Width + itemSpacing;
    }
    placement.Width = std::max(placement.Width, rowWidth);
    // Set before the line spacing is added to `top`, so no spacing trails the last row.
    placement.Height = top + rowHeight;
    top += rowHeight + lineSpacing;
    first = end;
  }
  return placement;
}

}  // namespace velkorand::launcher::core::hud
