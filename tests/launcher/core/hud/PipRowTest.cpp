// The row of nixie pips: tube counts, levels, looks and placement on device pixels.
#include "launcher/core/hud/PipRow.h"

#include <gtest/gtest.h>

namespace velkorand::launcher::core::hud {
namespace {

TEST(PipRowTest, TubesFitTheWidthBetweenOneAndFortyEight) {
  // A tube is 18 wide with a gap of 3, so n tubes need 21n − 3: 39 for two and 60 for three. At 40
  // there is still room for only two. Width 2000 would hold 95 and is capped at 48, and a negative
  // width still gives one.
  const std::pair<double, int> cases[] = {{0, 1}, {18, 1}, {39, 2}, {40, 2}, {60, 3}, {2000, 48}, {-50, 1}};
  for (const auto& [width, tubes] : cases) EXPECT_EQ(PipRow::Tubes(width), tubes) << width;
}

TEST(PipRowTest, TubesFillLeftToRightFromTheAverage) {
  const std::vector<float> half = PipRow::Resample(std::vector<float>(48, 0.5f), 10);
  EXPECT_EQ(half, (std::vector<float>{1, 1, 1, 1, 1, 0, 0, 0, 0, 0}));
  const std::vector<float> more = PipRow::Resample(std::vector<float>(48, 0.55f), 10);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(more[static_cast<std::size_t>(i)], 1.0f) << i;
  // An average of 0.55 over ten tubes is 5.5 tubes, so the sixth is half full. The summed floats
  // need a tolerance.
  EXPECT_NEAR(more[5], 0.5f, 1e-5);
  EXPECT_EQ(PipRow::Kind(false, more[5]), TubeKind::Warm);
  EXPECT_EQ(PipRow::Quantise(TubeKind::Warm, more[5]), 32);
  EXPECT_EQ(more[6], 0.0f);
  // No levels at all give dark tubes, not a division by zero.
  EXPECT_EQ(PipRow::Resample({}, 3), (std::vector<float>{0, 0, 0}));
}

TEST(PipRowTest, LooksFollowTheLevelUnlessFailed) {
  struct Case {
    bool failed;
    float level;
    TubeKind kind;
    int quantised;
  };
  // The warm steps are held between 1 and 63: 0.001 still gives 1 and 0.999 does not reach 64.
  // Failure overrides even a full level, and the other kinds have step 0.
  const Case cases[] = {
      {false, 0, TubeKind::Dark, 0},       {false, 0.001f, TubeKind::Warm, 1}, {false, 0.5f, TubeKind::Warm, 32},
      {false, 0.999f, TubeKind::Warm, 63}, {false, 1, TubeKind::Done, 0},      {true, 0, TubeKind::Failed, 0},
      {true, 1, TubeKind::Failed, 0},      {true, 0.4f, TubeKind::Failed, 0},
  };
  for (const Case& row : cases) {
    const TubeKind kind = PipRow::Kind(row.failed, row.level);
    EXPECT_EQ(kind, row.kind) << row.level;
    EXPECT_EQ(PipRow::Quantise(kind, row.level), row.quantised) << row.level;
  }
}

TEST(PipRowTest, TubesStartOnWholeDevicePixels) {
  // At scale 1.5 the pitch is 31.5 pixels. Halves round to even: 31.5 becomes 32 and 94.5 becomes
  // 94, which divided by 1.5 give 21.33 and 62.67.
  const double starts[] = {0, 21.333333333333332, 42, 62.666666666666664};
  for (int i = 0; i < 4; ++i) {
    EXPECT_DOUBLE_EQ(PipRow::Left(i, 1.5), starts[i]) << i;
    EXPECT_DOUBLE_EQ(PipRow::Left(i, 1), 21.0 * i) << i;
  }
  EXPECT_EQ(PipRow::NaturalWidth(3), 60);
  // Without a case of its own, zero tubes would come out as 21 · 0 − 3 = −3.
  EXPECT_EQ(PipRow::NaturalWidth(0), 0);
}

}  // namespace
}  // namespace velkorand::launcher::core::hud
