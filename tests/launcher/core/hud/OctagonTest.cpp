// The octagon of panels and faces: its points, the inner octagon that clips a child, the hatch.
#include "launcher/core/hud/Octagon.h"

#include <gtest/gtest.h>

#include <cmath>

namespace velkorand::launcher::core::hud {
namespace {

// Distance from p to the line through a and b.
double LineDistance(HudPoint p, HudPoint a, HudPoint b) {
  // The cross product of a→b and a→p, divided by the length of a→b, is the distance. The points a
  // and b must differ, or this divides zero by zero.
  const double dx = b.X - a.X;
  const double dy = b.Y - a.Y;
  return std::fabs(dy * (p.X - a.X) - dx * (p.Y - a.Y)) / std::hypot(dx, dy);
}

TEST(OctagonTest, TheConstantsAreTheGoldenRatioAndItsInset) {
  EXPECT_DOUBLE_EQ(Octagon::Phi, (1 + std::sqrt(5.0)) / 2);
  // With 1/φ ≈ 0.618 the root is about 1.1756, so G ≈ 1 − (1.1756 − 0.618) ≈ 0.4425.
  EXPECT_DOUBLE_EQ(Octagon::G, 1 - (std::sqrt(1 + 1 / (Octagon::Phi * Octagon::Phi)) - 1 / Octagon::Phi));
}

TEST(OctagonTest, PointsRunClockwiseWithCutsPhiTall) {
  const OctPoints p = Octagon::Points(100, 60, 10);
  const double v = Octagon::Phi * 10;
  // The list starts at the left end of the top edge. A cut of 10 across is φ · 10 ≈ 16.18 down, so
  // the side edges run from 16.18 to 43.82. Callers that index points rely on this order.
  const OctPoints expected{{{10, 0}, {90, 0}, {100, v}, {100, 60 - v}, {90, 60}, {10, 60}, {0, 60 - v}, {0, v}}};
  EXPECT_EQ(p, expected);
}

TEST(OctagonTest, ALowBoxShortensTheCutAndANarrowOneCapsIt) {
  const OctPoints low = Octagon::Points(200, 20, 14);
  // A cut of 14 would need 22.65 of height, but half the box is only 10. The height is held to 10
  // and the width follows as 10 / φ ≈ 6.18, which keeps the slope of the cut.
  EXPECT_DOUBLE_EQ(low[2].Y, 10);
  EXPECT_DOUBLE_EQ(low[0].X, 6.180339887498948);

  const OctPoints narrow = Octagon::Points(20, 100, 14);
  // Half the width, 10, caps the cut of 14. The top edge shrinks to a single point, and the cut's
  // height follows the capped value, not the 14.
  EXPECT_DOUBLE_EQ(narrow[0].X, 10);
  EXPECT_EQ(narrow[0], narrow[1]);
  EXPECT_DOUBLE_EQ(narrow[2].Y, Octagon::Phi * 10);

  // A NaN cut has to come through the limits as NaN and not be replaced by one of them.
  EXPECT_TRUE(std::isnan(Octagon::Points(20, 100, std::nan(""))[0].X));
}

TEST(OctagonTest, TheChildClipIsTheInnerOctagonInTheChildsCoordinates) {
  // The cut shrinks by thickness times G: 14 − 2 · 0.4425 ≈ 13.115. It is handed on before any
  // height limit, since 13.115 · φ ≈ 21.2 is more than half of 36.
  EXPECT_EQ(Octagon::ChildClip(100, 40, 2, 14, 0, 0), (OctClip{{2, 2, 96, 36}, 13.115073031670104}));
  // The child's offset is subtracted from the position only, 2 − 10 = −8 and 2 − 5 = −3; size and
  // cut stay the same.
  EXPECT_EQ(Octagon::ChildClip(100, 40, 2, 14, 10, 5), (OctClip{{-8, -3, 96, 36}, 13.115073031670104}));
}

TEST(OctagonTest, InnerCutEdgesLieTheThicknessInsideTheOuterOnes) {
  const double thickness = 3;
  const OctPoints outer = Octagon::Shape(0, 0, 120, 80, 12);
  const OctPoints inner = Octagon::Inner(120, 80, thickness, 12);
  // Each of the four cut edges, and the straight ones too.
  for (std::size_t i = 0; i < 8; ++i) {
    // The remainder joins the last point to the first, so the eighth edge is tested too.
    const std::size_t j = (i + 1) % 8;
    // Measuring both ends of an inner edge also proves it parallel to the outer one.
    EXPECT_NEAR(LineDistance(inner[i], outer[i], outer[j]), thickness, 1e-9) << "edge " << i;
    EXPECT_NEAR(LineDistance(inner[j], outer[i], outer[j]), thickness, 1e-9) << "edge " << i;
  }
}

TEST(OctagonTest, ShapeHoldsNegativeSizesToZeroAndMoves) {
  const OctPoints shape = Octagon::Shape(5, 7, -10, 20, -3);
  for (const HudPoint& p : shape) {
    // Width −10 and cut −3 both count as 0, so the shape collapses onto x = 5 between y = 7 and y
    // = 7 + 20.
    EXPECT_DOUBLE_EQ(p.X, 5);
    EXPECT_TRUE(p.Y == 7 || p.Y == 27);
  }
}

TEST(OctagonTest, StripesRepeatEveryFourteenUnitsAtFortyFiveDegrees) {
  const std::vector<Stripe> stripes = Octagon::Stripes(100, 20);
  ASSERT_EQ(stripes.size(), 9u);  // x = −20, −6, … 92
  // Half a stripe's width measured along the edge: 2 · 2.5 · √2 ≈ 7.07 horizontally is 5 across at
  // 45 degrees.
  const double d = 2.5 * std::sqrt(2.0);
  for (std::size_t k = 0; k < stripes.size(); ++k) {
    const double x = -20 + 14.0 * static_cast<double>(k);
    const Stripe expected{{{x - d, 20}, {x + d, 20}, {x + 20 + d, 0}, {x + 20 - d, 0}}};
    for (std::size_t i = 0; i < 4; ++i) {
      EXPECT_NEAR(stripes[k][i].X, expected[i].X, 1e-12);
      EXPECT_DOUBLE_EQ(stripes[k][i].Y, expected[i].Y);
    }
  }
  // Five units across the band.
  EXPECT_NEAR(LineDistance(stripes[0][0], stripes[0][1], stripes[0][2]), 5.0, 1e-9);
  // An endless width would need an endless number of stripes, so the result is empty.
  EXPECT_TRUE(Octagon::Stripes(INFINITY, 20).empty());
}

}  // namespace
}  // namespace velkorand::launcher::core::hud
