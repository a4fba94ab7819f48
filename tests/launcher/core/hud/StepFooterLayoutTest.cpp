// The step footer's rows: side by side when both fit, stacked otherwise, or Back wrapped beside
// Forward when it may wrap.
#include "launcher/core/hud/StepFooterLayout.h"

#include <gtest/gtest.h>

#include <cmath>

namespace velkorand::launcher::core::hud {
namespace {

// A button of a natural size whose text wraps: narrowed to w, it grows taller in proportion.
FooterButton Button(double width, double height) {
  // The offered height is ignored, as only the width decides how the text wraps.
  return {true, [width, height](double offered, double) -> HudSize {
            if (std::isinf(offered) || offered >= width) return {width, height};
            // Button(100, 40) offered 58 needs ceil(100 / 58) = 2 lines and is 80 high. The
            // unlimited and wide-enough cases have returned already. An offer of 0 would divide by
            // zero.
            const double lines = std::ceil(width / offered);
            return {offered, height * lines};
          }};
}

// The measuring function is empty, so the flag has to be checked before it is called.
FooterButton Missing() { return {false, {}}; }

TEST(StepFooterLayoutTest, OneRowNeedsBothButtonsToFitWithTheGap) {
  struct Case {
    bool both;
    double width;
    bool oneRow;
  };
  // Both buttons and the gap need 192. Falling short by 0.001 is forgiven as rounding, but 0.01 is
  // not. A lone button counts as one row even when the width of 10 is too small for it.
  const Case cases[] = {
      {true, 100 + 12 + 80, true},
      {true, 100 + 12 + 80 - 0.001, true},
      {true, 100 + 12 + 80 - 0.01, false},
      {true, INFINITY, true},
      {false, 10, true},
  };
  for (const Case& row : cases) {
    EXPECT_EQ(StepFooterLayout::OneRow(row.both, row.width, 100, 80), row.oneRow) << row.width;
  }
}

TEST(StepFooterLayoutTest, ALoneButtonIsOneRowAsWideAsItself) {
  FooterMeasure m = StepFooterLayout::Measure(Missing(), Button(80, 40), 300, 50, false);
  EXPECT_FALSE(m.TwoRows);
  // The missing button adds neither width nor gap, and the footer asks for 80, not the 300 on
  // offer.
  EXPECT_EQ(m.Desired, (HudSize{80, 40}));
  m = StepFooterLayout::Measure(Button(100, 40), Missing(), 300, 50, false);
  EXPECT_EQ(m.Desired, (HudSize{100, 40}));
}

TEST(StepFooterLayoutTest, TooNarrowStacksTheButtons) {
  const FooterMeasure m = StepFooterLayout::Measure(Button(100, 40), Button(80, 30), 150, 50, false);
  EXPECT_TRUE(m.TwoRows);
  // Stacked, the width is that of the wider button and the heights add up with the gap: 82.
  EXPECT_EQ(m.Desired, (HudSize{100, 40 + 12 + 30}));
  const FooterArrange a = StepFooterLayout::Arrange(m, 150, 82, true, true);
  EXPECT_EQ(a.Back, (HudRect{0, 0, 100, 40}));
  // Forward keeps to the right edge, 150 − 80 = 70, below Back and the gap, 40 + 12 = 52. Each
  // keeps its measured height when stacked, although the stretch flag is set.
  EXPECT_EQ(a.Forward, (HudRect{70, 52, 80, 30}));
}

TEST(StepFooterLayoutTest, BackWrapsBesideForwardInsteadOfStacking) {
  const FooterMeasure m = StepFooterLayout::Measure(Button(100, 40), Button(80, 30), 150, 50, true);
  EXPECT_FALSE(m.TwoRows);
  EXPECT_EQ(m.Back, (HudSize{58, 80}));  // 150 − 12 − 80, two lines
  EXPECT_EQ(m.Desired, (HudSize{58 + 12 + 80, 80}));
  // No room beside Forward: the buttons stack after all.
  const FooterMeasure stacked = StepFooterLayout::Measure(Button(100, 40), Button(80, 30), 90, 50, true);
  // 90 − 12 − 80 = −2 leaves Back no width at all, so being allowed to wrap does not help.
  EXPECT_TRUE(stacked.TwoRows);
}

TEST(StepFooterLayoutTest, AButtonWiderThanTheFooterIsNarrowedToIt) {
  const FooterMeasure m = StepFooterLayout::Measure(Button(300, 40), Button(250, 30), 200, 50, false);
  EXPECT_TRUE(m.TwoRows);
  // 300 into 200 takes two lines, so Back doubles from 40 to 80; Forward doubles likewise, from 30
  // to 60.
  EXPECT_EQ(m.Back, (HudSize{200, 80}));
  EXPECT_EQ(m.Forward, (HudSize{200, 60}));
  EXPECT_EQ(m.Desired, (HudSize{200, 80 + 12 + 60}));
}

TEST(StepFooterLayoutTest, UnlimitedWidthNeverStacks) {
  const FooterMeasure m = StepFooterLayout::Measure(Button(1000, 40), Button(800, 30), INFINITY, 50, false);
  EXPECT_FALSE(m.TwoRows);
  // The full 1000 + 12 + 800 is asked for, at the height of the taller button.
  EXPECT_EQ(m.Desired, (HudSize{1812, 40}));
}

TEST(StepFooterLayoutTest, OneRowStretchesOrSitsOnTheBottomEdge) {
  const FooterMeasure m = StepFooterLayout::Measure(Button(100, 40), Button(80, 30), 400, 50, false);
  const FooterArrange stretched = StepFooterLayout::Arrange(m, 400, 50, true, true);
  EXPECT_EQ(stretched.Back, (HudRect{0, 0, 100, 50}));
  EXPECT_EQ(stretched.Forward, (HudRect{320, 0, 80, 50}));
  const FooterArrange bottom = StepFooterLayout::Arrange(m, 400, 50, false, false);
  // Without stretching, each button is placed by its own height: 50 − 40 = 10 for Back and 50 − 30
  // = 20 for Forward.
  EXPECT_EQ(bottom.Back, (HudRect{0, 10, 100, 40}));
  EXPECT_EQ(bottom.Forward, (HudRect{320, 20, 80, 30}));
}

}  // namespace
}  // namespace velkorand::launcher::core::hud
