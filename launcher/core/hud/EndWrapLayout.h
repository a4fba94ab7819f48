#pragma once
// The rows of a wrapping strip whose items keep their order but sit at the right end of each
// row (the install panel's button row): items fill a row left to right while they fit the width,
// the next one starts a new row, and each row is pushed right. An item wider than the width gets
// a row of its own. Pure functions, safe on any thread.
#include <vector>

#include "launcher/core/hud/Octagon.h"

namespace velkorand::launcher::core::hud {

struct WrapItem {
  double Width = 0;
  double Height = 0;
};

struct WrapPlacement {
  std::vector<HudRect> Slots;  // one per item, in the items' order
  double Width = 0;            // the widest row
  double Height = 0;           // every row and the spacing between them
};

class EndWrapLayout {
 public:
  // `width` may be infinite (one row). Rows are as tall as their tallest item; items are
  // centred in their row's height.
  static WrapPlacement Place(const std::vector<WrapItem>& items, double width, double itemSpacing,
                             double lineSpacing);
};

}  // namespace velkorand::launcher::core::hud
