// The reset window's timer over real threads: it fires once, disposal stops it, and disposing it
// from inside its own callback does not wait for itself.
#include "launcher/core/account/SystemResetWindowClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace velkorand::launcher::core::account {
namespace {

using namespace std::chrono_literals;

TEST(SystemResetWindowClockTest, TheCallbackRunsOnceOnAnotherThread) {
  SystemResetWindowClock clock;
  std::promise<std::thread::id> ran;
  const TokenLife::Duration started = clock.Now();
  const auto timer = clock.After(20ms, [&] { ran.set_value(std::this_thread::get_id()); });
  auto ranOn = ran.get_future();
  ASSERT_EQ(ranOn.wait_for(10s), std::future_status::ready);
  EXPECT_NE(ranOn.get(), std::this_thread::get_id());
  EXPECT_GE(clock.Now() - started, 20ms);
}

TEST(SystemResetWindowClockTest, DisposalCancelsAWaitingCallAtOnce) {
  SystemResetWindowClock clock;
  std::atomic<bool> called{false};
  auto timer = clock.After(std::chrono::hours(1), [&] { called = true; });
  timer->Dispose();  // returns once the timer thread has ended
  timer->Dispose();
  timer.reset();
  EXPECT_FALSE(called.load());
}

TEST(SystemResetWindowClockTest, ACallbackMayDisposeItsOwnTimer) {
  SystemResetWindowClock clock;
  std::promise<std::unique_ptr<IResetWindowTimer>*> handle;
  std::promise<void> disposed;
  std::unique_ptr<IResetWindowTimer> timer;
  timer = clock.After(1ms, [&, mine = handle.get_future().share()] {
    (*mine.get())->Dispose();
    disposed.set_value();
  });
  handle.set_value(&timer);
  ASSERT_EQ(disposed.get_future().wait_for(10s), std::future_status::ready);
  timer.reset();
}

}  // namespace
}  // namespace velkorand::launcher::core::account
