// When the install panel's state line gives way to the server's news, on a clock moved by hand.
#include "launcher/core/status/NewsSwap.h"

#include <gtest/gtest.h>

#include "tests/support/FakeClock.h"

namespace velkorand::launcher::core::status {
namespace {

using namespace std::chrono_literals;
using Look = NewsSwap::Look;

class NewsSwapTest : public ::testing::Test {
 protected:
  // Moves the clock without telling swap_, which reads it through its callback. ShowsNews can
  // therefore change its answer with no Update in between.
  void At(std::chrono::steady_clock::duration elapsed) { elapsed_ = elapsed; }

  std::chrono::steady_clock::duration elapsed_{0};
  NewsSwap swap_{[this] { return elapsed_; }};
};

TEST_F(NewsSwapTest, WhileBusyTheNewsWaitsFourSecondsFromWhenItBecameAllowed) {
  // A Look says whether to look again and after how long. Allowed at 0 s, the news is due at 4 s,
  // so at 1 s the rest is 3 s.
  EXPECT_EQ(swap_.Update(true, true), (Look{true, 4s}));
  EXPECT_FALSE(swap_.ShowsNews());
  At(1s);
  EXPECT_EQ(swap_.Update(true, true), (Look{true, 3s}));
  At(3900ms);
  EXPECT_FALSE(swap_.ShowsNews());
  At(4s - std::chrono::nanoseconds(100));
  EXPECT_FALSE(swap_.ShowsNews());
  At(4s);
  EXPECT_TRUE(swap_.ShowsNews());  // the boundary counts
  // Once the news shows there is nothing left to wait for, so no further look is asked for.
  EXPECT_EQ(swap_.Update(true, true), (Look{false, 0s}));
  EXPECT_TRUE(swap_.ShowsNews());
}

TEST_F(NewsSwapTest, WithNothingInProgressTheNewsShowsAtOnce) {
  EXPECT_EQ(swap_.Update(true, false), (Look{false, 0s}));
  EXPECT_TRUE(swap_.ShowsNews());
}

TEST_F(NewsSwapTest, NewsNotAllowedNeverShows) {
  EXPECT_EQ(swap_.Update(false, true), (Look{false, 0s}));
  // Time alone doesn't bring the news up: without permission an hour changes nothing.
  At(1h);
  EXPECT_FALSE(swap_.ShowsNews());
  EXPECT_EQ(swap_.Update(false, false), (Look{false, 0s}));
  EXPECT_FALSE(swap_.ShowsNews());
}

TEST_F(NewsSwapTest, BecomingAllowedAgainRestartsTheWait) {
  swap_.Update(true, true);
  At(10s);
  EXPECT_TRUE(swap_.ShowsNews());
  // Withdrawing the permission hides the news and drops the old start. Allowed again at 11 s, it's
  // due at 11 + 4 = 15 s, so 14.9 s is still too early.
  swap_.Update(false, true);
  EXPECT_FALSE(swap_.ShowsNews());
  At(11s);
  EXPECT_EQ(swap_.Update(true, true), (Look{true, 4s}));
  EXPECT_EQ(swap_.Since(), 11s);  // the panel schedules one look per such moment
  At(14900ms);
  EXPECT_FALSE(swap_.ShowsNews());
  At(15s);
  EXPECT_TRUE(swap_.ShowsNews());
}

TEST_F(NewsSwapTest, StayingAllowedKeepsTheTimeItFirstBecameAllowed) {
  // Allowed from 0 s on, though not busy. Becoming busy at 2 s doesn't restart the wait, so 4 - 2
  // = 2 s remain.
  swap_.Update(true, false);
  At(2s);
  EXPECT_EQ(swap_.Update(true, true), (Look{true, 2s}));  // busy again, but allowed since 0 s
  EXPECT_EQ(swap_.Since(), 0s);
  At(4s);
  EXPECT_TRUE(swap_.ShowsNews());
}

TEST(NewsSwapClockTest, RunsOnAStopwatchOfAMonotonicClock) {
  tests::FakeSteadyClock clock;
  const auto start = clock.Now();
  // NewsSwap takes the time elapsed and not a time point, so the start is subtracted here. The
  // lambda refers to `clock` and `start`, which both have to outlive it.
  NewsSwap swap([&] { return clock.Now() - start; });
  EXPECT_EQ(swap.Update(true, true), (Look{true, 4s}));
  clock.Advance(4s);
  EXPECT_TRUE(swap.ShowsNews());
}

}  // namespace
}  // namespace velkorand::launcher::core::status
