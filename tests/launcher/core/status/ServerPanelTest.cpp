// The status card's texts for each kind of reading, and what the card keeps between readings.
#include "launcher/core/status/ServerPanel.h"

#include <gtest/gtest.h>

namespace velkorand::launcher::core::status {
namespace {

using namespace std::chrono_literals;

// 2027-01-15 08:00:00 UTC, read where the clock is an hour and a half ahead: 09:30 there.
const base::OffsetDateTime kAnsweredAt{std::chrono::system_clock::time_point(1'800'000'000s), 5400s};
// Fifteen minutes after kAnsweredAt in the same offset, so 09:45 there. A text that says 09:30
// after a reading at this time shows that the card kept the earlier answer's time.
const base::OffsetDateTime kLaterAt{std::chrono::system_clock::time_point(1'800'000'900s), 5400s};
const std::string kRetry = "Retrying every 30 s.";
const std::string kCertificate =
    "The server's certificate isn't one the launcher trusts, so nothing was sent. Check the launcher is up to date.";

// Builds an up reading whose last sample is the given count, with a gap before it. Each call makes
// a new samples list, so two readings from here never share their history, even with equal
// numbers.
StatusReading Up(std::int32_t players = 1284, std::string news = "Siege at dusk",
                 std::optional<std::uint64_t> minimum = 20261116153012ULL) {
  // Held by a shared pointer to const, so a test can compare the pointer the card hands out with
  // the one in the reading.
  auto samples = std::make_shared<const PlayerSamples>(PlayerSamples{1200, std::nullopt, players});
  return StatusReading::Answer(players, StatusHistory{900, 0, samples}, minimum, std::move(news), kAnsweredAt);
}

// Kind is Up even before a reading comes, so it can't tell a fresh card from a server that is up.
// HasReading is what separates the two.
TEST(ServerPanelTest, StartsEmptyAndLoading) {
  const ServerPanel panel;
  EXPECT_FALSE(panel.HasReading());
  EXPECT_EQ(panel.Kind(), StatusKind::Up);
  EXPECT_EQ(panel.Players(), "");
  EXPECT_TRUE(panel.History().empty());
  EXPECT_EQ(panel.Detail(), "");
  EXPECT_EQ(panel.News(), "");
  EXPECT_FALSE(panel.HasNews());
  EXPECT_EQ(panel.MinClientVersion(), "");
  EXPECT_EQ(panel.LastAnswer(), std::nullopt);
}

TEST(ServerPanelTest, AnAnswerShowsItsCountSamplesNewsAndMinimumBuild) {
  ServerPanel panel;
  const StatusReading reading = Up();
  panel.Apply(reading);
  EXPECT_TRUE(panel.HasReading());
  EXPECT_EQ(panel.Kind(), StatusKind::Up);
  EXPECT_EQ(panel.Players(), "1284");
  EXPECT_EQ(panel.SharedHistory(), reading.History->Players);  // shared, not copied
  EXPECT_EQ(panel.History(), (PlayerSamples{1200, std::nullopt, 1284}));
  EXPECT_EQ(panel.News(), "Siege at dusk");
  EXPECT_TRUE(panel.HasNews());
  EXPECT_EQ(panel.MinClientVersion(), "Needs game build 2026-11-16 15:30:12 UTC or newer.");
  EXPECT_EQ(panel.Detail(), "");
  EXPECT_EQ(panel.LastAnswer(), kAnsweredAt);
}

// The up reading goes in first, so the empty texts below show that a down reading clears what was
// there, not just that nothing was ever set. A down reading still counts as an answer, so the last
// answer's time moves on to kLaterAt.
TEST(ServerPanelTest, ADownAnswerShowsItsNewsAndTheRetryLine) {
  ServerPanel panel;
  panel.Apply(Up());
  panel.Apply(StatusReading::Down(std::nullopt, "Maintenance until noon", kLaterAt));
  EXPECT_EQ(panel.Kind(), StatusKind::Down);
  EXPECT_EQ(panel.Players(), "");
  EXPECT_TRUE(panel.History().empty());
  EXPECT_EQ(panel.News(), "Maintenance until noon");
  EXPECT_EQ(panel.MinClientVersion(), "");
  EXPECT_EQ(panel.Detail(), "The server answered, but couldn't read the game's state. " + kRetry);
  EXPECT_EQ(panel.LastAnswer(), kLaterAt);
}

// One row for an unreachable reading. `detail` is the whole expected text: the problem, then the
// last answer, then the retry line, joined by single spaces. An empty problem must leave no space
// in front.
struct Unanswered {
  const char* name;
  bool answeredBefore;
  std::string problem;
  std::string detail;
};

// GoogleTest finds this through argument-dependent lookup, so a failing row is reported by its
// name and not as a dump of its bytes.
void PrintTo(const Unanswered& row, std::ostream* out) { *out << row.name; }

class UnreachableDetail : public ::testing::TestWithParam<Unanswered> {};

TEST_P(UnreachableDetail, NamesTheProblemTheLastAnswerAndTheRetry) {
  const Unanswered& row = GetParam();
  ServerPanel panel;
  if (row.answeredBefore) panel.Apply(Up());
  // The reading itself is timed 09:45, while the rows that had an answer expect 09:30. The card
  // must take the time from the last answer, never from the failed attempt.
  panel.Apply(StatusReading::Unreachable(kLaterAt, row.problem));
  EXPECT_EQ(panel.Detail(), row.detail);
  EXPECT_EQ(panel.Kind(), StatusKind::Unreachable);
  EXPECT_TRUE(panel.HasReading());
  // An unreachable reading clears what the answer showed, but not when it came.
  EXPECT_EQ(panel.Players(), "");
  EXPECT_TRUE(panel.History().empty());
  EXPECT_EQ(panel.News(), "");
  EXPECT_FALSE(panel.HasNews());
  EXPECT_EQ(panel.MinClientVersion(), "");
  EXPECT_EQ(panel.LastAnswer(), row.answeredBefore ? std::optional(kAnsweredAt) : std::nullopt);
}

// The last argument names each test after its row. GoogleTest takes only letters, digits and
// underscores there, and no name may occur twice in the suite.
INSTANTIATE_TEST_SUITE_P(
    Texts, UnreachableDetail,
    ::testing::Values(Unanswered{"NoAnswerYet", false, "", "No answer yet. " + kRetry},
                      Unanswered{"CertificateBeforeAnyAnswer", false, kCertificate,
                                 kCertificate + " No answer yet. " + kRetry},
                      Unanswered{"NoProblemAfterAnAnswer", true, "", "Last answer 09:30. " + kRetry},
                      Unanswered{"StatusCodeAfterAnAnswer", true, "The server answered 503.",
                                 "The server answered 503. Last answer 09:30. " + kRetry}),
    [](const auto& info) { return std::string(info.param.name); });

// The seconds are dropped, not rounded: 1'800'000'059 is 08:00:59 UTC, and 14 hours ahead that is
// 22:00:59, shown as 22:00. At nine hours behind, 08:00 becomes 23:00, and the text doesn't say
// that this is another day.
TEST(ServerPanelTest, TheLastAnswerTimeIsReadInItsOwnOffset) {
  const std::vector<std::pair<base::OffsetDateTime, std::string>> table = {
      {{std::chrono::system_clock::time_point(1'800'000'000s), 0s}, "Last answer 08:00."},
      {{std::chrono::system_clock::time_point(1'800'000'000s), -9h}, "Last answer 23:00."},  // the day before
      {{std::chrono::system_clock::time_point(1'800'000'059s), 14h}, "Last answer 22:00."},
      {{std::chrono::system_clock::time_point(1'800'003'540s), 0s}, "Last answer 08:59."},
  };
  for (const auto& [at, text] : table) {
    ServerPanel panel;
    // The down reading sets the last answer's time and the unreachable one brings it into the
    // detail text. kLaterAt has an offset of an hour and a half, which must not leak into the
    // text: the hour is read in the offset of `at`.
    panel.Apply(StatusReading::Down(std::nullopt, "", at));
    panel.Apply(StatusReading::Unreachable(kLaterAt, ""));
    EXPECT_EQ(panel.Detail(), text + " " + kRetry);
  }
}

// The characters U+0080 to U+009F go as whole two-byte sequences, 0xC2 with 0x80 to 0x9F. The kept
// row holds the same bytes in other places: the no-break space also starts with 0xC2, and the line
// separator has 0x80 in its middle. A filter on single bytes would tear those characters apart.
TEST(ServerPanelTest, NewsKeepsOnlyTheLineFeedOfTheControlCharacters) {
  const std::vector<std::pair<std::string, std::string>> table = {
      {"Siege\ttonight\r\nat dusk", "Siegetonight\nat dusk"},
      {std::string("a\0b", 3) + "\x01\x1f\x7f" + "c", "abc"},
      {"nel\xc2\x85 and c1\xc2\x9f gone", "nel and c1 gone"},
      {"kept: \xc2\xa0 no-break, \xe2\x80\xa8 line separator, \xe2\x80\x8b zero width, \xc3\xa9",
       "kept: \xc2\xa0 no-break, \xe2\x80\xa8 line separator, \xe2\x80\x8b zero width, \xc3\xa9"},
      {"\n\n", "\n\n"},
      {"", ""},
  };
  for (const auto& [news, shown] : table) {
    ServerPanel panel;
    panel.Apply(Up(10, news));
    EXPECT_EQ(panel.News(), shown);
    // HasNews follows the cleaned text, not the text that was sent. Two line feeds survive the
    // cleaning, so they still count as news.
    EXPECT_EQ(panel.HasNews(), !shown.empty());
  }
  // Here the sent text isn't empty but the cleaned one is, so the card must not claim to have
  // news.
  ServerPanel onlyControls;
  onlyControls.Apply(Up(10, "\t\r"));
  EXPECT_FALSE(onlyControls.HasNews());
}

// The number is read as fourteen digits: 20261116153012 splits into 2026, 11, 16, 15, 30 and 12.
// If a part is out of range, such as month 13, hour 24 or second 60, or the count of digits is
// wrong, the plain number is shown instead. The day is checked against its month and year, so 29
// February passes in 2024 and not in 2023.
TEST(ServerPanelTest, AMinimumBuildThatNamesNoMomentIsShownAsItsNumber) {
  const std::vector<std::pair<std::uint64_t, std::string>> table = {
      {20261116153012ULL, "2026-11-16 15:30:12 UTC"},
      {20240229000000ULL, "2024-02-29 00:00:00 UTC"},  // a leap day
      {10000101000000ULL, "1000-01-01 00:00:00 UTC"},
      {99991231235959ULL, "9999-12-31 23:59:59 UTC"},
      {20261316153012ULL, "20261316153012"},  // a 13th month
      {20260016153012ULL, "20260016153012"},
      {20230229000000ULL, "20230229000000"},  // no leap day that year
      {20261100153012ULL, "20261100153012"},
      {20261116243012ULL, "20261116243012"},
      {20261116156012ULL, "20261116156012"},
      {20261116153060ULL, "20261116153060"},
      {2026111615301ULL, "2026111615301"},  // 13 digits
      {202611161530120ULL, "202611161530120"},
      {123, "123"},
      {0, "0"},
  };
  for (const auto& [version, shown] : table) {
    EXPECT_EQ(ServerPanel::BuildTime(version), shown) << version;
    ServerPanel panel;
    // A down reading may carry a minimum build too, and the card shows it in the same sentence as
    // for an up one.
    panel.Apply(StatusReading::Down(version, "", kAnsweredAt));
    EXPECT_EQ(panel.MinClientVersion(), "Needs game build " + shown + " or newer.");
  }
}

}  // namespace
}  // namespace velkorand::launcher::core::status
