/*
 * Each clock keeps one time value behind a mutex and gives code under test a function that reads
 * it. Time stands still until a test calls Advance or, on the wall clock, Set. The default starts
 * are fixed rather than read from the machine, so runs can be repeated exactly.
 */
#pragma once
// Clocks that a test moves by hand: a monotonic one and a wall one. Thread-safe; the functions
// they hand out stay valid while the clock lives.
#include <chrono>
#include <functional>
#include <mutex>

namespace velkorand::tests {

class FakeSteadyClock {
 public:
  using duration = std::chrono::steady_clock::duration;
  explicit FakeSteadyClock(duration start = std::chrono::hours(1)) : now_(start) {}

  std::chrono::steady_clock::time_point Now() const {
    std::lock_guard lock(mutex_);
    return std::chrono::steady_clock::time_point(now_);
  }
  void Advance(duration by) {
    std::lock_guard lock(mutex_);
    now_ += by;
  }
  // Captures the clock, not its present time, so a later Advance shows in the next call of a
  // function handed out earlier.
  std::function<std::chrono::steady_clock::time_point()> Function() {
    return [this] { return Now(); };
  }

 private:
  mutable std::mutex mutex_;
  duration now_;
};

class FakeWallClock {
 public:
  explicit FakeWallClock(std::chrono::system_clock::time_point start =
                             std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000)))
      : now_(start) {}

  std::chrono::system_clock::time_point Now() const {
    std::lock_guard lock(mutex_);
    return now_;
  }
  // Accepts an earlier time too, so a test can turn the wall clock back.
  void Set(std::chrono::system_clock::time_point to) {
    std::lock_guard lock(mutex_);
    now_ = to;
  }
  void Advance(std::chrono::system_clock::duration by) {
    std::lock_guard lock(mutex_);
    now_ += by;
  }
  std::function<std::chrono::system_clock::time_point()> Function() {
    return [this] { return Now(); };
  }

 private:
  mutable std::mutex mutex_;
  std::chrono::system_clock::time_point now_;
};

}  // namespace velkorand::tests
