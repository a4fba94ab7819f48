// The developer switch's fixed answers.
#include "launcher/core/status/FakeServerStatus.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace velkorand::launcher::core::status {
namespace {

using namespace std::chrono_literals;

// A fixed moment, 1,800,000,000 s after the epoch, with an offset of five hours behind UTC (-18000
// s). The fake gets it through its clock callback, so the time in a reading can be compared
// exactly.
const base::OffsetDateTime kAt{std::chrono::system_clock::time_point(1'800'000'000s), -18000s};

TEST(FakeServerStatusTest, UpAnswersABusyDayOfPlayers) {
  FakeServerStatus fake(false, [] { return kAt; });
  const StatusReading reading = fake.ReadAsync({});
  EXPECT_EQ(reading.Kind, StatusKind::Up);
  EXPECT_EQ(reading.Players, 1284);
  EXPECT_EQ(reading.MinClientVersion, 20261116153012ULL);
  EXPECT_FALSE(reading.News.empty());
  // The news must stay a single line.
  EXPECT_EQ(reading.News.find('\n'), std::string::npos);
  EXPECT_EQ(reading.Problem, "");
  EXPECT_EQ(reading.At, kAt);
  ASSERT_TRUE(reading.History);
  EXPECT_EQ(reading.History->IntervalS, 900);
  EXPECT_EQ(reading.History->End, 0);
  const PlayerSamples& samples = *reading.History->Players;
  ASSERT_EQ(samples.size(), 96u);  // 96 x 900 s: a whole day
  EXPECT_EQ((PlayerSamples(samples.begin(), samples.begin() + 4)), (PlayerSamples{641, 702, 675, 703}));
  // The newest sample equals the player count above, so the history ends at the number shown as
  // current.
  EXPECT_EQ(samples.back(), 1284);
  // The samples are optional values. The two checks below dereference them, so none may be empty.
  EXPECT_TRUE(std::all_of(samples.begin(), samples.end(), [](const auto& sample) { return sample.has_value(); }));
  // Leaves out the last sample: 1219 is the peak before the present 1284, which makes the current
  // count the highest of the day.
  EXPECT_EQ(**std::max_element(samples.begin(), samples.end() - 1), 1219);
  EXPECT_GE(**std::min_element(samples.begin(), samples.end()), 620);
}

TEST(FakeServerStatusTest, UnreachableAnswersWithNoProblemText) {
  FakeServerStatus fake(true, [] { return kAt; });
  std::stop_source stopped;
  stopped.request_stop();  // ignored: the answer is at hand
  EXPECT_EQ(fake.ReadAsync(stopped.get_token()), StatusReading::Unreachable(kAt, ""));
}

TEST(FakeServerStatusTest, OnlyTheExactSwitchValuesAskForAStandIn) {
  const auto up = FakeServerStatus::ForSwitch("up");
  ASSERT_TRUE(up);
  EXPECT_EQ(up->ReadAsync({}).Kind, StatusKind::Up);
  const auto unreachable = FakeServerStatus::ForSwitch("unreachable");
  ASSERT_TRUE(unreachable);
  EXPECT_EQ(unreachable->ReadAsync({}).Kind, StatusKind::Unreachable);
  // No value, an empty one, another case, a trailing blank and an unknown word all give a null
  // pointer. Nothing is trimmed or folded, so a mistyped switch doesn't turn the fake on.
  for (const std::optional<std::string_view> other :
       {std::optional<std::string_view>{}, std::optional<std::string_view>{""}, std::optional<std::string_view>{"Up"},
        std::optional<std::string_view>{"up "}, std::optional<std::string_view>{"UNREACHABLE"},
        std::optional<std::string_view>{"down"}}) {
    EXPECT_EQ(FakeServerStatus::ForSwitch(other), nullptr) << other.value_or("(none)");
  }
}

}  // namespace
}  // namespace velkorand::launcher::core::status
