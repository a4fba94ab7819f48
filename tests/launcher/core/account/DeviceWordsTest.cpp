// The title and last-use phrase of a devices-list row.
#include "launcher/core/account/DeviceWords.h"

#include <gtest/gtest.h>

#include <ostream>

#include <limits>
#include <string>

namespace velkorand::launcher::core::account {
namespace {

using namespace std::chrono_literals;

// One row of the title table. The name becomes part of the gtest test name, so it must be unique
// and made of ASCII letters, digits or underscores.
struct TitleCase {
  const char* name;
  std::string platform;
  std::string device;
  std::string title;
};

// Names the case in test listings.
void PrintTo(const TitleCase& c, std::ostream* os) { *os << c.name; }

class DeviceTitleTest : public ::testing::TestWithParam<TitleCase> {};

TEST_P(DeviceTitleTest, TitleOfPlatformAndName) {
  EXPECT_EQ(DeviceWords::Title(GetParam().platform, GetParam().device), GetParam().title);
}

// Only the exact words windows, linux and macos get their proper spelling. Other platforms are
// lower-cased, reduced to ASCII letters and digits and cut to 16, so the 18 letters a to r end at
// p. If nothing is left the title says Unknown. Device names lose control and format characters
// and outer blanks, but inner blanks stay.
INSTANTIATE_TEST_SUITE_P(
    Table, DeviceTitleTest,
    ::testing::Values(
        TitleCase{"Windows", "windows", "Ayla's PC", "Windows \u00B7 Ayla's PC"},
        TitleCase{"Linux", "linux", "deck", "Linux \u00B7 deck"},
        TitleCase{"MacOS", "macos", "MacBook", "macOS \u00B7 MacBook"},
        TitleCase{"KnownWordsMatchExactly", "MacOS", "x", "macos \u00B7 x"},
        TitleCase{"HyphenAndCapitals", "Steam-Deck", "x", "steamdeck \u00B7 x"},
        TitleCase{"SixteenLettersAndDigitsAtMost", "a-b-c-d-e-f-g-h-i-j-k-l-m-n-o-p-q-r", "x",
                  "abcdefghijklmnop \u00B7 x"},
        TitleCase{"OnlyAsciiLettersAndDigits", "pl\u00E4tform 2", "x", "pltform2 \u00B7 x"},
        TitleCase{"SymbolsOnly", "!!-?", "x", "Unknown \u00B7 x"},
        TitleCase{"NoPlatform", "", "x", "Unknown \u00B7 x"},
        TitleCase{"ControlAndFormatCharactersDropped", "linux", "\tLap\u200Btop\u0007 \u202E",
                  "Linux \u00B7 Laptop"},
        TitleCase{"InnerBlanksKept", "linux", "  Ayla \u00A0 PC  ", "Linux \u00B7 Ayla \u00A0 PC"},
        TitleCase{"NothingLeftOfTheName", "linux", "\u0001\u200D \u3000", "Linux \u00B7 Unnamed device"},
        TitleCase{"NoName", "windows", "", "Windows \u00B7 Unnamed device"},
        TitleCase{"BrokenBytesShowAsReplacement", "linux", "PC\xFF", "Linux \u00B7 PC\uFFFD"}),
    [](const auto& info) { return std::string(info.param.name); });

// The dates expected below are counted from this moment, so changing it changes them too.
constexpr std::int64_t kNow = 1'800'000'000;  // 2027-01-15 08:00:00 UTC

// The offset leaves the instant alone and only moves the calendar date. 1'799'191'800 is 5 January
// 23:30 UTC, which is 6 January at +10 h and still 5 January at -9 h.
base::OffsetDateTime At(std::int64_t unixSeconds, std::chrono::seconds offset = 0s) {
  return {std::chrono::system_clock::time_point(std::chrono::seconds(unixSeconds)), offset};
}

struct LastUsedCase {
  const char* name;
  std::int64_t lastUsed;
  // Gives both the moment to count from and the offset in which dates and years are read.
  base::OffsetDateTime now;
  std::string phrase;
};

// Names the case in test listings.
void PrintTo(const LastUsedCase& c, std::ostream* os) { *os << c.name; }

class LastUsedTest : public ::testing::TestWithParam<LastUsedCase> {};

TEST_P(LastUsedTest, PhraseOfTheElapsedTime) {
  EXPECT_EQ(DeviceWords::LastUsed(GetParam().lastUsed, GetParam().now), GetParam().phrase);
}

// Subtracting kMin from the current time overflows 64 bits, so these rows check that the extremes
// are handled before or without that subtraction.
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// Units are cut, not rounded: 3599 s is 59 minutes and 86399 s is 23 hours. From 604800 s, seven
// days, a date replaces the elapsed time. The year appears only when it differs from the current
// one in now's offset: 1'798'732'800 is 31 December 2026 16:00 UTC but already 2027 at +10 h, so
// the same December day is shown with its year in one row and without it in the other.
INSTANTIATE_TEST_SUITE_P(
    Table, LastUsedTest,
    ::testing::Values(
        LastUsedCase{"InTheFuture", kNow + 100, At(kNow), "Last used just now"},
        LastUsedCase{"Now", kNow, At(kNow), "Last used just now"},
        LastUsedCase{"59Seconds", kNow - 59, At(kNow), "Last used just now"},
        LastUsedCase{"60Seconds", kNow - 60, At(kNow), "Last used 1 minute ago"},
        LastUsedCase{"61Seconds", kNow - 61, At(kNow), "Last used 1 minute ago"},
        LastUsedCase{"120Seconds", kNow - 120, At(kNow), "Last used 2 minutes ago"},
        LastUsedCase{"3599Seconds", kNow - 3599, At(kNow), "Last used 59 minutes ago"},
        LastUsedCase{"OneHour", kNow - 3600, At(kNow), "Last used 1 hour ago"},
        LastUsedCase{"TwoHours", kNow - 7200, At(kNow), "Last used 2 hours ago"},
        LastUsedCase{"86399Seconds", kNow - 86399, At(kNow), "Last used 23 hours ago"},
        LastUsedCase{"OneDay", kNow - 86400, At(kNow), "Last used 1 day ago"},
        LastUsedCase{"604799Seconds", kNow - 604799, At(kNow), "Last used 6 days ago"},
        LastUsedCase{"AWeek", kNow - 604800, At(kNow), "Last used 8 Jan"},
        LastUsedCase{"EightDays", kNow - 8 * 86400, At(kNow), "Last used 7 Jan"},
        LastUsedCase{"AnEarlierYear", kNow - 400 * 86400, At(kNow), "Last used 11 Dec 2025"},
        LastUsedCase{"TheDateInNowsOffset", 1'799'191'800, At(kNow, 10h), "Last used 6 Jan"},
        LastUsedCase{"TheDateInANegativeOffset", 1'799'191'800, At(kNow, -9h), "Last used 5 Jan"},
        LastUsedCase{"TheYearInNowsOffset", 1'797'796'800, At(1'798'732'800, 10h), "Last used 21 Dec 2026"},
        LastUsedCase{"TheSameYearInUtc", 1'797'796'800, At(1'798'732'800), "Last used 20 Dec"},
        LastUsedCase{"LatestTime", kMax, At(kNow), "Last used just now"},
        LastUsedCase{"EarliestTime", kMin, At(kNow), "Last used 1 Jan 0001"},
        LastUsedCase{"EarliestTimeAndEarliestOffset", kMin, At(kNow, -14h), "Last used 1 Jan 0001"},
        LastUsedCase{"BeforeTheEpoch", -86400 * 365, At(kNow), "Last used 1 Jan 1969"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velkorand::launcher::core::account
