/*
 * Pins the exact strings and pip levels that InstallTexts gives for byte counts, time spans,
 * counts, reasons and progress reports. The tests call its functions directly and share no state,
 * and most walk a table of inputs with expected results. The edge rows sit where rounding, the
 * unit or the counting rule changes.
 */
#include "launcher/core/install/InstallTexts.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace velkorand::launcher::core::install {
namespace {

using updates::InstallPhase;
using updates::InstallProgress;

// The unit is picked before rounding, so 999'600 stays in KB and reads "1000 KB". Whether a
// decimal shows is decided on the rounded value: 99'960 is 99.96 KB, which would round to 100.0,
// so it reads "100 KB". TB is the last unit, hence "10000 TB".
TEST(InstallTextsTest, SizesRoundToOneDecimalBelowOneHundredAndToWholeUnitsAbove) {
  const struct {
    double bytes;
    const char* text;
  } cases[] = {
      {0, "0 B"},
      {999, "999 B"},
      {1000, "1.0 KB"},
      {1500, "1.5 KB"},
      {99'940, "99.9 KB"},
      {99'960, "100 KB"},
      {999'600, "1000 KB"},
      {999'999, "1000 KB"},
      {1'000'000, "1.0 MB"},
      {18'400'000, "18.4 MB"},
      {201'765'625, "202 MB"},
      {212'671'875, "213 MB"},
      {349'000'000, "349 MB"},
      {2'345'000'000, "2.3 GB"},
      {1e12, "1.0 TB"},
      {1e16, "10000 TB"},
      {1250, "1.3 KB"},  // a tie rounds away from zero
      {0.5, "1 B"},
  };
  for (const auto& c : cases) EXPECT_EQ(InstallTexts::Size(c.bytes), c.text) << c.bytes;
}

// Fractions of a second are cut off, not rounded: 59'999ms is still "59 s". Hours never fold into
// days, so 90'061 s is 25 h and 61 s.
TEST(InstallTextsTest, DurationsCountWholeSecondsMinutesAndHours) {
  using namespace std::chrono_literals;
  const struct {
    std::chrono::nanoseconds span;
    const char* text;
  } cases[] = {
      {0s, "0 s"},         {59'999ms, "59 s"},          {60s, "1 m 0 s"},
      {3599s, "59 m 59 s"}, {3600s, "1 h 0 m 0 s"},     {3725s + 900ms, "1 h 2 m 5 s"},
      {90'061s, "25 h 1 m 1 s"},
  };
  for (const auto& c : cases) EXPECT_EQ(InstallTexts::Duration(c.span), c.text) << c.span.count();
}

TEST(InstallTextsTest, CountsCarryThousandsSeparatorsAndReasonsBecomeSentences) {
  EXPECT_EQ(InstallTexts::Grouped(0), "0");
  EXPECT_EQ(InstallTexts::Grouped(999), "999");
  EXPECT_EQ(InstallTexts::Grouped(1000), "1,000");
  EXPECT_EQ(InstallTexts::Grouped(1'234'567), "1,234,567");
  EXPECT_EQ(InstallTexts::Grouped(-12'345), "-12,345");

  EXPECT_EQ(InstallTexts::Sentence(""), "");
  EXPECT_EQ(InstallTexts::Sentence("launcher build 40 is needed"), "Launcher build 40 is needed.");
  // The full stop is added without looking at the last character.
  EXPECT_EQ(InstallTexts::Sentence("ends."), "Ends..");
  // The first letter is two bytes in UTF-8, so raising only the first byte would not do.
  EXPECT_EQ(InstallTexts::Sentence("élan"), "Élan.");
}

TEST(InstallTextsTest, ByteTextsAndPipsFollowWhatTheReportCounts) {
  const struct {
    InstallProgress report;
    const char* bytes;
    int fullPips;
  } cases[] = {
      // Nothing to fetch: the pips follow Done of Total.
      {{InstallPhase::Downloading, 3, 4, 0, {}, 0}, "Nothing to download", 36},
      // A negative ToFetch counts Done of Total.
      {{InstallPhase::Downloading, 201'765'625, 349'000'000, 120'000'000, {}, -1}, "202 MB of 349 MB", 27},
      {{InstallPhase::Verifying, 500, 1000, 0, {}, -1}, "500 B of 1.0 KB checked", 24},
      // Otherwise what was fetched of what is to fetch, never more than all.
      {{InstallPhase::Downloading, 0, 10, 1500, {}, 3000}, "1.5 KB of 3.0 KB", 24},
      {{InstallPhase::Downloading, 0, 10, 4000, {}, 3000}, "4.0 KB of 4.0 KB", 48},
      {{InstallPhase::Downloading, 0, 0, 0, {}, -1}, "0 B of 0 B", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(InstallTexts::ByteText(c.report), c.bytes);
    const auto pips = InstallTexts::PipFill(c.report);
    int full = 0;
    // Only completely filled pips count: 201'765'625 of 349'000'000 fills 27.75 of 48, which gives
    // 27.
    for (const float pip : pips) full += pip == 1.0F ? 1 : 0;
    EXPECT_EQ(full, c.fullPips) << c.bytes;
  }
  // 5 of 96 is 2.5 of 48 pips, so the third is half lit.
  const auto partial = InstallTexts::PipFill(InstallProgress{InstallPhase::Downloading, 5, 96, 0, {}, -1});
  EXPECT_FLOAT_EQ(partial[0], 1.0F);
  EXPECT_FLOAT_EQ(partial[1], 1.0F);
  EXPECT_FLOAT_EQ(partial[2], 0.5F);
  EXPECT_FLOAT_EQ(partial[3], 0.0F);
  EXPECT_EQ(InstallTexts::PipFill(std::nullopt), (std::array<float, InstallTexts::PipCount>{}));
}

}  // namespace
}  // namespace velkorand::launcher::core::install
