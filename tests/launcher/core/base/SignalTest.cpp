/*
 * Checks that a Signal calls its handlers in the order they were connected, lets them emit and
 * disconnect from inside a call, and loses no call when several threads emit at once.
 */
#include "launcher/core/base/Signal.h"

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace velkorand::launcher::core::base {
namespace {

TEST(SignalTest, HandlersRunInOrderAndMayReenter) {
  Signal<int> signal;
  std::vector<int> seen;
  Signal<int>::Connection second = 0;
  signal.Connect([&](int v) {
    seen.push_back(v);
    if (v == 1) signal.Emit(2);  // raising from a handler must not deadlock
  });
  second = signal.Connect([&](int v) {
    seen.push_back(v * 10);
    signal.Disconnect(second);  // nor disconnecting itself
  });
  signal.Emit(1);
  // The nested Emit(2) adds 2 and 20, and there the second handler disconnects itself; the outer
  // Emit(1) still calls it, adding 10.
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 20, 10}));
  EXPECT_EQ(signal.HandlerCount(), 1u);
}

TEST(SignalTest, RaisedFromManyThreads) {
  Signal<> signal;
  std::atomic<int> calls{0};
  signal.Connect([&] { ++calls; });
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) signal.Emit();
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(calls.load(), 8000);
}

}  // namespace
}  // namespace velkorand::launcher::core::base
