// The install panel's button strip: order kept, rows pushed to the right, wrapping when full.
#include "launcher/core/hud/EndWrapLayout.h"

#include <gtest/gtest.h>

#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace velkorand::launcher::core::hud {
namespace {

struct Case {
  std::string Name;
  std::vector<WrapItem> Items;
  double Width;
  std::vector<HudRect> Slots;
  double TotalWidth;
  double TotalHeight;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.Name; }

class EndWrapLayoutTest : public ::testing::TestWithParam<Case> {};

TEST_P(EndWrapLayoutTest, PlacesEachItem) {
  const Case& c = GetParam();
  const WrapPlacement placement = EndWrapLayout::Place(c.Items, c.Width, 12, 12);
  EXPECT_EQ(placement.Slots, c.Slots);
  EXPECT_DOUBLE_EQ(placement.Width, c.TotalWidth);
  EXPECT_DOUBLE_EQ(placement.Height, c.TotalHeight);
}

constexpr double kUnbounded = std::numeric_limits<double>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Rows, EndWrapLayoutTest,
    ::testing::Values(
        Case{"Nothing", {}, 300, {}, 0, 0},
        // Both fit: pushed right together, the first item still left of the second.
        Case{"OneRowAtTheRightEnd", {{100, 40}, {80, 40}}, 300, {{108, 0, 100, 40}, {220, 0, 80, 40}}, 192, 40},
        // Exactly the width counts as fitting.
        Case{"ExactFit", {{100, 40}, {88, 40}}, 200, {{0, 0, 100, 40}, {112, 0, 88, 40}}, 200, 40},
        // One unit short: the second item wraps to a row of its own, also at the right end.
        Case{"Wraps", {{100, 40}, {89, 30}}, 200, {{100, 0, 100, 40}, {111, 52, 89, 30}}, 100, 82},
        // A short item in a tall row is centred in the row's height.
        Case{"CentredInTheRow", {{50, 20}, {50, 40}}, 200, {{88, 10, 50, 20}, {150, 0, 50, 40}}, 112, 40},
        // Wider than the strip: it keeps its width, starts at the left edge, and has its own row.
        Case{"TooWide", {{250, 40}, {50, 40}}, 200, {{0, 0, 250, 40}, {150, 52, 50, 40}}, 250, 92},
        // Unmeasured width: one row from the left, as wide as its items.
        Case{"Unbounded", {{100, 40}, {80, 40}}, kUnbounded, {{0, 0, 100, 40}, {112, 0, 80, 40}}, 192, 40}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.Name; });

}  // namespace
}  // namespace velkorand::launcher::core::hud
