/*
 * Checks the arithmetic of a token's remaining life with fixed times in place of real clocks, so
 * the results don't depend on when the tests run. A life is built by Received from an absolute
 * expiry, or by Stop from a wait, together with a wall reading, a monotonic reading and an
 * optional server date. Left then takes later readings of both clocks and yields the smaller of
 * two estimates. The remaining tests cover the texts, the window ends and saturation at the
 * numeric limits.
 */
#include "launcher/core/account/TokenLife.h"

#include <gtest/gtest.h>

#include <limits>

namespace velkorand::launcher::core::account {
namespace {

using namespace std::chrono_literals;
using Wall = TokenLife::WallTime;

Wall At(std::int64_t unixSeconds) { return Wall(std::chrono::seconds(unixSeconds)); }

// 2027-01-15 12:34:56 UTC
constexpr std::int64_t kNoonish = 1'800'016'496;

TEST(TokenLifeTest, OffsetFromTheDateHeaderKeepsAFastClockFromEatingTheLife) {
  const Wall serverDate = At(kNoonish);
  const Wall localNow = serverDate + 10min;  // this computer is ten minutes fast
  // The expiry equals the fast local time, so without the offset the token would look expired on
  // arrival.
  const TokenLife life = TokenLife::Received(kNoonish + 600, localNow, 5h, serverDate);
  EXPECT_EQ(life.Offset, -10min);
  EXPECT_EQ(life.Left(localNow, 5h), 600s);
  EXPECT_EQ(life.Left(localNow + 100s, 5h + 100s), 500s);
}

TEST(TokenLifeTest, WithoutADateTheSmallerEstimateWins) {
  const Wall now = At(kNoonish);
  const TokenLife life = TokenLife::Received(kNoonish + 300, now, 1h, std::nullopt);
  EXPECT_EQ(life.Offset, 0s);
  // The wall clock moved 10 s but the monotonic clock 60 s: the monotonic one is believed.
  EXPECT_EQ(life.Left(now + 10s, 1h + 60s), 240s);
  // The wall clock jumped forward: it shortens the life.
  EXPECT_EQ(life.Left(now + 200s, 1h + 10s), 100s);
}

TEST(TokenLifeTest, SettingTheWallClockBackNeverLengthensALife) {
  const Wall now = At(kNoonish);
  const TokenLife life = TokenLife::Received(kNoonish + 600, now, 1h, now);
  // The wall estimate is now 600 + 3570 = 4170 s, but 30 monotonic seconds have passed, so 570 s
  // wins.
  EXPECT_EQ(life.Left(now - 1h + 30s, 1h + 30s), 570s);
}

TEST(TokenLifeTest, TextsOfSpansAndLives) {
  struct Case {
    TokenLife::Duration span;
    const char* left;
    // The magnitude only: the sign is dropped, so -5 s reads as 5 s.
    const char* span_text;
  };
  // Rounding comes before the split into units, so 59.5 s carries into 1 m 0 s. Expiry is judged
  // on the unrounded span: 500 ms still counts as left although it prints 0 s.
  const Case cases[] = {
      {0s, "expired", "0 s"},
      {-5s, "expired", "5 s"},
      {299400ms, "4 m 59 s left", "4 m 59 s"},
      {59500ms, "1 m 0 s left", "1 m 0 s"},
      {58500ms, "58 s left", "58 s"},  // ties go to the even second
      {500ms, "0 s left", "0 s"},
      {3725s, "1 h 2 m 5 s left", "1 h 2 m 5 s"},
      {-42s, "expired", "42 s"},
      {3600s, "1 h 0 m 0 s left", "1 h 0 m 0 s"},
      {TokenLife::Duration::min(), "expired", "2562047 h 47 m 17 s"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TokenLife::LeftText(c.span), c.left) << c.span.count();
    EXPECT_EQ(TokenLife::Span(c.span), c.span_text) << c.span.count();
  }
}

TEST(TokenLifeTest, SpansInWholeSecondsReachBeyondTheNanosecondRange) {
  EXPECT_EQ(TokenLife::Span(std::chrono::seconds(10'800'000'000)), "3000000 h 0 m 0 s");
  EXPECT_EQ(TokenLife::Span(std::chrono::seconds(-150)), "2 m 30 s");
  // The minimum has no positive counterpart, so its magnitude saturates to the maximum, which ends
  // in 7 s rather than 8 s.
  EXPECT_EQ(TokenLife::Span(std::chrono::seconds::min()), "2562047788015215 h 30 m 7 s");
}

TEST(TokenLifeTest, WindowsEndOnWholeMultiplesOfTheirLengthOnTheServersClock) {
  EXPECT_EQ(TokenLife::ToWindowEnd(60s, At(kNoonish)), 4s);
  // Exactly on a boundary a full window lies ahead, not zero; a missing date also gives the full
  // length.
  EXPECT_EQ(TokenLife::ToWindowEnd(60s, At(kNoonish + 4)), 60s);
  EXPECT_EQ(TokenLife::ToWindowEnd(60s, std::nullopt), 60s);
  EXPECT_EQ(TokenLife::ToWindowEnd(1h, At(kNoonish)), 25min + 4s);
  EXPECT_EQ(TokenLife::ToWindowEnd(24h, At(kNoonish)), 11h + 25min + 4s);
}

TEST(TokenLifeTest, StopEndsOnTheServersClockWhateverTheLocalClockSays) {
  const TokenLife life = TokenLife::Stop(4s, At(kNoonish) + 3h, 1h, At(kNoonish));
  EXPECT_EQ(life.ExpiresAt, kNoonish + 4);
  EXPECT_EQ(life.Left(At(kNoonish) + 3h, 1h), 4s);
  // Without a date the local clock is the base, rounded down to the second.
  EXPECT_EQ(TokenLife::Stop(1500ms, At(kNoonish) + 700ms, 1h, std::nullopt).ExpiresAt, kNoonish + 2);
  // The wait is rounded to the nearest second, so -1.5 s becomes -2; truncation would give -1.
  EXPECT_EQ(TokenLife::Stop(-1500ms, At(0), 1h, std::nullopt).ExpiresAt, -2);
}

TEST(TokenLifeTest, ExtremeExpiriesSaturateInsteadOfOverflowing) {
  const Wall now = At(kNoonish);
  const TokenLife farFuture = TokenLife::Received(std::numeric_limits<std::int64_t>::max(), now, 1h, now - 1h);
  EXPECT_GT(farFuture.Left(now, 1h), 100 * 365 * 24h);
  EXPECT_EQ(TokenLife::LeftText(farFuture.Left(now, 1h)).substr(0, 3), "256");

  const TokenLife farPast = TokenLife::Received(std::numeric_limits<std::int64_t>::min(), now, 1h, now + 1h);
  EXPECT_LT(farPast.Left(now, 1h), 0s);
  EXPECT_EQ(TokenLife::LeftText(farPast.Left(now, 1h)), "expired");

  // Extreme clocks and dates at once.
  const Wall early = Wall::min();
  const Wall late = Wall::max();
  // Late minus early exceeds the range, so the offset must clamp; wrapping would flip its sign.
  const TokenLife odd = TokenLife::Received(0, early, TokenLife::Duration::max(), late);
  EXPECT_EQ(odd.Offset, TokenLife::Duration::max());
  EXPECT_LT(odd.Left(late, TokenLife::Duration::min()), 0s);
  const TokenLife stopped = TokenLife::Stop(TokenLife::Duration::max(), late, 0s, late);
  EXPECT_GT(stopped.ExpiresAt, 0);
  // A time before the epoch has a negative remainder under %, which must not push the result past
  // the window length.
  EXPECT_EQ(TokenLife::ToWindowEnd(60s, Wall::min()) <= 60s, true);
  // A zero length must return before any division by it.
  EXPECT_EQ(TokenLife::ToWindowEnd(0s, At(kNoonish)), 0s);
}

TEST(TokenLifeTest, LivesCompareByAllFourMembers) {
  const Wall now = At(kNoonish);
  EXPECT_EQ(TokenLife::Received(5, now, 1s, now), TokenLife::Received(5, now, 1s, now));
  // Only the monotonic reading differs here; in the next pair only the server date does, which
  // shows up in Offset.
  EXPECT_NE(TokenLife::Received(5, now, 1s, now), TokenLife::Received(5, now, 2s, now));
  EXPECT_NE(TokenLife::Received(5, now, 1s, now), TokenLife::Received(5, now, 1s, now + 1s));
}

}  // namespace
}  // namespace velkorand::launcher::core::account
