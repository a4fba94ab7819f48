// The streak and the dot tile, and the phase that keeps the tiles on the window's grid.
#include "launcher/core/hud/GlassArt.h"

#include <gtest/gtest.h>

namespace velkorand::launcher::core::hud {
namespace {

const HudColor kAccent{51, 128, 255, 255};
const HudColor kLit{242, 248, 255, 255};

TokenTable Tokens() {
  return {{"railgun_pip", kAccent}, {"lit", kLit}, {"plate_dot", {255, 255, 255, 13}}};
}

TEST(GlassArtTest, TheDotTileHoldsOneDotAtItsTopLeft) {
  const std::vector<std::uint8_t> tile = GlassArt::DotTile(Tokens());
  // 64 bytes are 4 by 4 pixels of four bytes each, red, green, blue and alpha. The first pixel is
  // the dot, and the other 15 are all zero.
  ASSERT_EQ(tile.size(), 64u);
  EXPECT_EQ((std::vector<std::uint8_t>(tile.begin(), tile.begin() + 4)), (std::vector<std::uint8_t>{255, 255, 255, 13}));
  for (std::size_t i = 4; i < tile.size(); ++i) EXPECT_EQ(tile[i], 0) << i;
  EXPECT_THROW(GlassArt::DotTile({}), MissingTokenError);
}

TEST(GlassArtTest, AcrossTheStreakTheAccentFadesInToALitCore) {
  // The alphas of the eight columns left of the core, sampled at column centres: column 0 is at
  // 0.5 / 18, about 0.0278. The right side mirrors them through 17 - i, so column 10 uses entry 7.
  // Four decimals are given, hence the tolerance of 5e-5.
  const double alphas[] = {0.0278, 0.0833, 0.1389, 0.1944, 0.25, 0.4167, 0.5833, 0.825};
  for (int i = 0; i < 18; ++i) {
    const StreakColour c = GlassArt::Across(kAccent, kLit, (i + 0.5) / 18);
    if (i == 8 || i == 9) {
      EXPECT_EQ(c.Colour, kLit) << i;
      EXPECT_DOUBLE_EQ(c.Alpha, 1) << i;
      continue;
    }
    EXPECT_EQ(c.Colour, kAccent) << i;
    EXPECT_NEAR(c.Alpha, alphas[i < 8 ? i : 17 - i], 5e-5) << i;
  }
  EXPECT_EQ(GlassArt::Across(kAccent, kLit, 1.5), (StreakColour{kAccent, 0}));
  // Between the accent and the lit core the channels mix: 0.4425 is halfway from 0.44 to 0.445.
  const StreakColour mixed = GlassArt::Across(kAccent, kLit, 0.4425);
  EXPECT_EQ(mixed.Colour, (HudColor{146, 188, 255, 255}));
}

TEST(GlassArtTest, TheStreakIsBrightestInItsFirstRowAndGoneInItsLast) {
  const std::vector<std::uint8_t> streak = GlassArt::Streak(Tokens(), 256);
  ASSERT_EQ(streak.size(), 18u * 256 * 4);
  // These are the alphas from the test above times 255, rounded: 0.25 gives 63.75 and so 64, and
  // 0.825 gives 210.
  const int firstRow[] = {7, 21, 35, 50, 64, 106, 149, 210, 255, 255, 210, 149, 106, 64, 50, 35, 21, 7};
  for (std::size_t i = 0; i < 18; ++i) {
    EXPECT_EQ(streak[i * 4 + 3], firstRow[i]) << "column " << i;
    EXPECT_EQ(streak[(255 * 18 + i) * 4 + 3], 0) << "column " << i;
  }
  EXPECT_EQ(streak[8 * 4 + 0], kLit.R);
  EXPECT_EQ(streak[0 * 4 + 2], kAccent.B);
  // Halfway along: (1 − 0.5)^0.75 of the core.
  const std::vector<std::uint8_t> three = GlassArt::Streak(Tokens(), 3);
  // 0.5 to the power 0.75 is about 0.5946, and times 255 that is 151.6, so 152.
  EXPECT_EQ(three[(18 + 8) * 4 + 3], 152);

  // A single row is both first and last; it counts as the first and is fully lit.
  const std::vector<std::uint8_t> one = GlassArt::Streak(Tokens(), 1);
  ASSERT_EQ(one.size(), 18u * 4);
  EXPECT_EQ(one[8 * 4 + 3], 255);
  const std::vector<std::uint8_t> two = GlassArt::Streak(Tokens(), 2);
  for (std::size_t i = 0; i < 18; ++i) EXPECT_EQ(two[(18 + i) * 4 + 3], 0) << i;
}

TEST(GlassArtTest, TheTilePhaseFallsOnTheWindowsFourPixelGrid) {
  // Coordinate plus phase is a multiple of 4, and the phase is at least 0 and below 4: 4.5 + 3.5
  // is 8, and -6.25 + 2.25 is -4.
  const std::pair<double, double> cases[] = {{0, 0}, {1, 3}, {4.5, 3.5}, {-1, 1}, {3, 1}, {8, 0}, {-6.25, 2.25}};
  for (const auto& [coordinate, phase] : cases) EXPECT_DOUBLE_EQ(GlassArt::TilePhase(coordinate), phase) << coordinate;
}

}  // namespace
}  // namespace velkorand::launcher::core::hud
