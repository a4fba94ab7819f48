/*
 * Checks that a StopTimer requests a stop on a source once its span has passed. Arm ties a source
 * to a span and returns a Watch, which can restart the span and disarms it when destroyed. The
 * fixture's timer reads a clock moved by hand and is driven by calling Check; the last test lets a
 * default timer fire by itself.
 */
#include "launcher/core/base/StopTimer.h"

#include <gtest/gtest.h>

#include "tests/support/FakeClock.h"

namespace velkorand::launcher::core::base {
namespace {

using namespace std::chrono_literals;

class StopTimerTest : public ::testing::Test {
 protected:
  // Declared before the timer, whose initializer uses it.
  tests::FakeSteadyClock clock_;
  StopTimer timer_{clock_.Function()};
};

TEST_F(StopTimerTest, StopsItsSourceOnceTheSpanPassesWithoutARestart) {
  std::stop_source source;
  StopTimer::Watch watch = timer_.Arm(source, 60s);
  clock_.Advance(59s);
  timer_.Check();
  EXPECT_FALSE(source.stop_requested());
  watch.Restart();
  // Now 118s after arming but 59s after the restart, so the 60s span has one second left.
  clock_.Advance(59s);
  timer_.Check();
  EXPECT_FALSE(source.stop_requested());
  clock_.Advance(1s);
  timer_.Check();
  EXPECT_TRUE(source.stop_requested());
  EXPECT_TRUE(watch.Fired());
  EXPECT_EQ(timer_.Armed(), 0u);
}

TEST_F(StopTimerTest, ADroppedWatchNeverFires) {
  std::stop_source source;
  {
    StopTimer::Watch watch = timer_.Arm(source, 1s);
    EXPECT_EQ(timer_.Armed(), 1u);
  }
  EXPECT_EQ(timer_.Armed(), 0u);
  clock_.Advance(1h);
  timer_.Check();
  EXPECT_FALSE(source.stop_requested());
}

TEST_F(StopTimerTest, TellsItsEarliestDeadline) {
  EXPECT_EQ(timer_.NextDeadline(), std::nullopt);
  std::stop_source a;
  std::stop_source b;
  StopTimer::Watch later = timer_.Arm(a, 60s);
  StopTimer::Watch sooner = timer_.Arm(b, 10s);
  EXPECT_EQ(timer_.NextDeadline(), clock_.Now() + 10s);
  clock_.Advance(10s);
  timer_.Check();
  EXPECT_TRUE(b.stop_requested());
  EXPECT_FALSE(a.stop_requested());
  EXPECT_FALSE(later.Fired());
  // The fired watch no longer counts; the other has 60s - 10s = 50s left.
  EXPECT_EQ(timer_.NextDeadline(), clock_.Now() + 50s);
}

TEST(StopTimerOnTheSystemClock, ItsOwnThreadFiresADueWatch) {
  StopTimer timer;
  std::stop_source source;
  std::mutex mutex;
  std::condition_variable_any stopped;
  StopTimer::Watch watch = timer.Arm(source, 1ms);
  std::unique_lock lock(mutex);
  // The predicate is constantly false, so wait_for returns false even when the stop wakes it; the
  // source itself tells whether it fired.
  EXPECT_TRUE(stopped.wait_for(lock, source.get_token(), 10s, [] { return false; }) || source.stop_requested());
  EXPECT_TRUE(source.stop_requested());
  EXPECT_TRUE(watch.Fired());
}

}  // namespace
}  // namespace velkorand::launcher::core::base
