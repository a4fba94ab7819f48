// The sparkline's geometry: segments split at gaps, the padded vertical range, the reference line.
#include "launcher/core/status/Sparkline.h"

#include <gtest/gtest.h>

#include <limits>

namespace velkorand::launcher::core::status {
namespace {

// With a width of 100 the expected x values read as percentages of the way across.
constexpr double kWidth = 100;
constexpr double kHeight = 40;
// A missing sample. It breaks the line but keeps its place: in {5, gap, 7} the 7 still lies at x =
// 100, not beside the 5.
constexpr std::optional<std::int32_t> kGap = std::nullopt;

struct Case {
  const char* name;
  PlayerSamples samples;
  // Sample i of n lies at i / (n - 1) of the width. With eight samples the step is 100/7, so a run
  // of the samples 1 and 2 starts at 100/7 and ends at 200/7, whatever gaps lie around it.
  std::vector<std::vector<SparkPoint>> segments;
  // Rounded down from the highest sample and then dropped if it falls outside the padded range. A
  // highest sample of 1600 gives 1000, which lies below 1490, so there is none and referenceY is
  // 0.
  std::optional<std::int32_t> reference;
  double referenceY;
};

void PrintTo(const Case& row, std::ostream* out) { *out << row.name; }

class SparklineShapes : public ::testing::TestWithParam<Case> {};

TEST_P(SparklineShapes, HaveTheirSegmentsAndReference) {
  const Case& row = GetParam();
  const SparklineShape shape = Sparkline::Build(row.samples, kWidth, kHeight);
  // The sizes are asserted, not merely expected: the loops below index the built shape by the
  // row's sizes and would read past its end if it were shorter.
  ASSERT_EQ(shape.Segments.size(), row.segments.size());
  for (std::size_t s = 0; s < row.segments.size(); ++s) {
    ASSERT_EQ(shape.Segments[s].size(), row.segments[s].size()) << "segment " << s;
    for (std::size_t p = 0; p < row.segments[s].size(); ++p) {
      // The expected values come from the formula written out in the rows, so the last bits may
      // differ from those of the built shape. A tolerance takes the place of exact equality.
      EXPECT_NEAR(shape.Segments[s][p].X, row.segments[s][p].X, 1e-9) << "segment " << s << " point " << p;
      EXPECT_NEAR(shape.Segments[s][p].Y, row.segments[s][p].Y, 1e-9) << "segment " << s << " point " << p;
    }
  }
  EXPECT_EQ(shape.Reference, row.reference);
  EXPECT_NEAR(shape.ReferenceY, row.referenceY, 1e-9);
}

// y of v = height - (v - bottom) / (top - bottom) * height, with the range padded by a tenth of
// its span (1 for a flat line).
INSTANTIATE_TEST_SUITE_P(
    Geometry, SparklineShapes,
    ::testing::Values(
        // 1490..1610: the reference 1000 lies below the range.
        Case{"TwoPointsAboveTheirReference", {1500, 1600}, {{{0, 40 - 10.0 / 120 * 40}, {100, 40 - 110.0 / 120 * 40}}},
             std::nullopt, 0},
        Case{"FlatLineAtHalfHeight", {100, 100}, {{{0, 20}, {100, 20}}}, 100, 20},
        // 4.8..7.2; the reference 5 is inside it.
        Case{"GapMakesOnePointSegments", {5, kGap, 7}, {{{0, 40 - 0.2 / 2.4 * 40}}, {{100, 40 - 2.2 / 2.4 * 40}}}, 5,
             40 - 0.2 / 2.4 * 40},
        Case{"RunsSplitAtEveryGap",
             {kGap, 0, 10, kGap, kGap, 10, 0, kGap},
             {{{100.0 / 7, 40 - 1.0 / 12 * 40}, {200.0 / 7, 40 - 11.0 / 12 * 40}},
              {{500.0 / 7, 40 - 11.0 / 12 * 40}, {600.0 / 7, 40 - 1.0 / 12 * 40}}},
             10,
             40 - 11.0 / 12 * 40},
        Case{"ZeroPlayersHaveNoReference", {0, 0, 0}, {{{0, 20}, {50, 20}, {100, 20}}}, std::nullopt, 0},
        // 970..1330: the reference 1000 is inside the range, on the lowest sample.
        Case{"ReferenceInsideTheRange", {1000, 1300}, {{{0, 40 - 30.0 / 360 * 40}, {100, 40 - 330.0 / 360 * 40}}},
             1000, 40 - 30.0 / 360 * 40}),
    [](const auto& info) { return std::string(info.param.name); });

// Three ways to have nothing to draw: no samples, a single one, which has no spacing to a
// neighbour, and positions that are all gaps. The full comparison and the single members both
// hold, so Empty() itself is checked as well.
TEST(SparklineTest, TooFewOrNoValuesGiveTheEmptyShape) {
  for (const PlayerSamples& samples : {PlayerSamples{}, PlayerSamples{1200}, PlayerSamples{kGap, kGap, kGap}}) {
    const SparklineShape shape = Sparkline::Build(samples, kWidth, kHeight);
    EXPECT_EQ(shape, Sparkline::Empty());
    EXPECT_TRUE(shape.Segments.empty());
    EXPECT_EQ(shape.Reference, std::nullopt);
    EXPECT_EQ(shape.ReferenceY, 0);
  }
}

TEST(SparklineTest, TheFirstSampleSitsAtZeroAndTheLastAtTheWidth) {
  PlayerSamples samples;
  // The values climb from 600 to 1265. The span of 665 is padded by 66.5 at both ends, so at
  // height 40 the first point lies near y = 36.7 and the last near 3.3.
  for (int i = 0; i < 96; ++i) samples.push_back(600 + i * 7);
  const SparklineShape shape = Sparkline::Build(samples, 317.5, kHeight);
  ASSERT_EQ(shape.Segments.size(), 1u);
  ASSERT_EQ(shape.Segments[0].size(), 96u);
  EXPECT_EQ(shape.Segments[0].front().X, 0);
  EXPECT_DOUBLE_EQ(shape.Segments[0].back().X, 317.5);
  // The padding keeps the line off both edges.
  EXPECT_GT(shape.Segments[0].front().Y, 0);
  EXPECT_LT(shape.Segments[0].front().Y, kHeight);
  EXPECT_GT(shape.Segments[0].back().Y, 0);
}

// For 1284 the candidates run 1, 2, 5, 10 and on to 1000, and 2000 is already too large. At the
// largest 32-bit value the answer is 2000000000; the next candidate, 5000000000, doesn't fit in 32
// bits, so the search must not overflow on its way. A maximum of zero or less has no reference.
TEST(SparklineTest, TheReferenceIsTheLargestOneTwoOrFiveTimesAPowerOfTenNotAboveTheMaximum) {
  const std::vector<std::pair<std::int32_t, std::optional<std::int32_t>>> table = {
      {1284, 1000}, {2500, 2000}, {7, 5},   {1, 1},   {2, 2},     {4, 2},      {5, 5},
      {9, 5},       {10, 10},     {19, 10}, {20, 20}, {49, 20},   {50, 50},    {99, 50},
      {100, 100},   {0, std::nullopt},      {-5, std::nullopt}, {std::numeric_limits<std::int32_t>::max(), 2000000000},
  };
  for (const auto& [max, reference] : table) EXPECT_EQ(Sparkline::RoundReference(max), reference) << max;
}

}  // namespace
}  // namespace velkorand::launcher::core::status
