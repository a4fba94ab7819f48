/*
 * Reads the monotonic clock and runs a callback once after a delay, on a thread started for that
 * timer. The thread waits on a condition variable in state it shares with the timer object;
 * Dispose sets the flag there, wakes the thread and waits for it to end.
 */
#include "launcher/core/account/SystemResetWindowClock.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "launcher/core/base/Faults.h"

namespace velkorand::launcher::core::account {
namespace {

class ThreadTimer final : public IResetWindowTimer {
 public:
  ThreadTimer(std::chrono::milliseconds delay, std::function<void()> callback) : shared_(std::make_shared<Shared>()) {
    thread_ = std::thread([shared = shared_, delay, callback = std::move(callback)] {
      {
        std::unique_lock lock(shared->mutex);
        // Checking the flag under the mutex catches a Dispose that came before the wait began; a
        // wake-up without it doesn't cut the delay short.
        if (shared->wake.wait_for(lock, delay, [&] { return shared->disposed; })) return;
      }
      // The lock is released by now, so the callback may call Dispose itself.
      base::RunReportingFaults("the reset window's timer", callback);
    });
  }
  ~ThreadTimer() override { Dispose(); }

  void Dispose() override {
    {
      std::lock_guard lock(shared_->mutex);
      shared_->disposed = true;
    }
    shared_->wake.notify_all();
    // A second Dispose, such as the destructor's after an explicit one, ends here.
    if (!thread_.joinable()) return;
    // Joining from the timer's own callback would wait for itself; the thread owns what it uses.
    if (thread_.get_id() == std::this_thread::get_id()) {
      thread_.detach();
    } else {
      thread_.join();
    }
  }

 private:
  struct Shared {
    std::mutex mutex;
    std::condition_variable wake;
    bool disposed = false;
  };
  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

}  // namespace

TokenLife::Duration SystemResetWindowClock::Now() const { return TokenLife::SystemMonotonic(); }

std::unique_ptr<IResetWindowTimer> SystemResetWindowClock::After(std::chrono::milliseconds delay,
                                                                 std::function<void()> callback) {
  return std::make_unique<ThreadTimer>(delay, std::move(callback));
}

}  // namespace velkorand::launcher::core::account
