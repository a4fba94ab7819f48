#include "launcher/core/base/FairGate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "launcher/core/base/Cancelled.h"

namespace velkorand::launcher::core::base {
namespace {

using namespace std::chrono_literals;

// Waits (briefly, polling) until the gate has this many callers queued.
void AwaitWaiting(const FairGate& gate, std::size_t count) {
  for (int i = 0; i < 5000 && gate.Waiting() != count; ++i) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(gate.Waiting(), count);
}

TEST(FairGateTest, ThePermitGoesInArrivalOrder) {
  FairGate gate;
  auto first = gate.Acquire();
  std::mutex mutex;
  std::vector<int> order;
  std::vector<std::jthread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      auto permit = gate.Acquire();
      std::lock_guard lock(mutex);
      order.push_back(i);
    });
    AwaitWaiting(gate, static_cast<std::size_t>(i + 1));
  }
  first.Reset();
  threads.clear();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(gate.Waiting(), 0u);
}

TEST(FairGateTest, AReleasedPermitIsNotTakenByALateArrival) {
  FairGate gate;
  auto held = gate.Acquire();
  auto queued = gate.Join();
  held.Reset();
  // The queued ticket owns the permit now: a newcomer must wait behind it.
  std::stop_source stop;
  std::jthread late([&] { EXPECT_THROW(gate.Acquire(stop.get_token()), base::Cancelled); });
  AwaitWaiting(gate, 1);
  stop.request_stop();
  late.join();
  EXPECT_TRUE(gate.Wait(std::move(queued)));
}

TEST(FairGateTest, TryAcquireTakesOnlyAFreePermitThatNobodyWaitsFor) {
  FairGate gate;
  FairGate::Permit taken = gate.TryAcquire();
  ASSERT_TRUE(taken);
  EXPECT_FALSE(gate.TryAcquire());
  auto queued = gate.Join();
  taken.Reset();
  // Released to the queued ticket, not free for the taking.
  EXPECT_FALSE(gate.TryAcquire());
  EXPECT_TRUE(gate.Wait(std::move(queued)));
}

TEST(FairGateTest, ACancelledWaiterLeavesTheQueue) {
  FairGate gate;
  auto held = gate.Acquire();
  std::stop_source stop;
  std::atomic<bool> cancelled = false;
  std::atomic<bool> secondRan = false;
  std::jthread first([&] {
    try {
      gate.Acquire(stop.get_token());
    } catch (const base::Cancelled&) {
      cancelled = true;
    }
  });
  AwaitWaiting(gate, 1);
  std::jthread second([&] {
    auto permit = gate.Acquire();
    secondRan = true;
  });
  AwaitWaiting(gate, 2);
  stop.request_stop();
  first.join();
  EXPECT_TRUE(cancelled);
  EXPECT_EQ(gate.Waiting(), 1u);
  held.Reset();
  second.join();
  EXPECT_TRUE(secondRan);
}

TEST(FairGateTest, ADroppedTicketPassesAGrantedPermitOn) {
  FairGate gate;
  {
    auto granted = gate.Join();  // nobody holds the gate: granted at once
  }
  auto again = gate.Acquire();
  EXPECT_TRUE(again);
  auto queued = gate.Join();
  again.Reset();   // hands the permit to `queued`
  { auto dropped = std::move(queued); }  // gives it up unused
  std::stop_source stopped;
  stopped.request_stop();
  // Free again: even an already stopped caller gets it without waiting.
  EXPECT_TRUE(gate.Acquire(stopped.get_token()));
}

TEST(FairGateTest, CancellationRacingTheGrantNeverLosesThePermit) {
  FairGate gate;
  for (int round = 0; round < 200; ++round) {
    auto held = gate.Acquire();
    std::stop_source stop;
    std::jthread waiter([&] {
      try {
        gate.Acquire(stop.get_token());
      } catch (const base::Cancelled&) {
      }
    });
    AwaitWaiting(gate, 1);
    std::jthread canceller([&] { stop.request_stop(); });
    held.Reset();
    waiter.join();
    canceller.join();
    // The permit must be free now; a lost one would leave this waiting until the deadline.
    std::stop_source deadline;
    std::jthread timer([&](std::stop_token finished) {
      std::mutex mutex;
      std::condition_variable_any wake;
      std::unique_lock lock(mutex);
      if (!wake.wait_for(lock, finished, 2s, [] { return false; }) && !finished.stop_requested())
        deadline.request_stop();
    });
    EXPECT_NO_THROW(gate.Acquire(deadline.get_token())) << "round " << round;
  }
}

}  // namespace
}  // namespace velkorand::launcher::core::base
