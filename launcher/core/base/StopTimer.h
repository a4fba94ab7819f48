#pragma once
// Ends blocked work from outside when a deadline passes: a watch requests stop on its stop source
// once its span has gone by without a restart. It is how a transfer's inactivity limit stops a
// request that is blocked inside the HTTP layer; the stop source's owner tells a watch that fired
// from its caller's own stop by asking Fired().
//
// One background thread per timer serves all its watches. Arm, Restart and Fired may be called
// from any thread; Restart is cheap enough to call for every piece of a body that arrives. Shared()
// is the process's timer on the monotonic clock; tests make their own over a fake clock and call
// Check() after moving it.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

namespace velkorand::launcher::core::base {

class StopTimer {
  struct Entry;
  struct State;

 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // One armed deadline; disarmed when it goes away.
  class Watch {
   public:
    Watch() = default;
    Watch(Watch&&) noexcept = default;
    Watch& operator=(Watch&& other) noexcept;
    ~Watch();

    // The deadline becomes now + the span.
    void Restart();
    // Whether this watch requested the stop.
    bool Fired() const;

   private:
    friend class StopTimer;
    Watch(std::shared_ptr<State> state, std::shared_ptr<Entry> entry)
        : state_(std::move(state)), entry_(std::move(entry)) {}
    void Disarm() noexcept;

    std::shared_ptr<State> state_;
    std::shared_ptr<Entry> entry_;
  };

  // No clock: std::chrono::steady_clock.
  explicit StopTimer(Clock clock = {});
  ~StopTimer();
  StopTimer(const StopTimer&) = delete;
  StopTimer& operator=(const StopTimer&) = delete;

  Watch Arm(std::stop_source target, std::chrono::nanoseconds span);
  // Fires every watch whose deadline has passed on the timer's clock.
  void Check();

  // Watches armed and not yet fired or dropped, and the earliest of their deadlines.
  std::size_t Armed() const;
  std::optional<std::chrono::steady_clock::time_point> NextDeadline() const;

  static const std::shared_ptr<StopTimer>& Shared();

 private:
  void Run();

  std::shared_ptr<State> state_;
  std::thread thread_;
};

}  // namespace velkorand::launcher::core::base
