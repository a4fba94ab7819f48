#include "tests/support/ManualInvoker.h"

#include "launcher/core/base/Faults.h"

namespace velkorand::tests {

void ManualInvoker::Post(std::function<void()> fn) {
  // Notified under the lock: once the test has run the function it may end and destroy this
  // invoker, which must not happen while the posting thread is still inside notify_all.
  std::unique_lock lock(mutex_);
  if (closed_) {
    lock.unlock();
    fn = nullptr;  // dropped outside the lock: what it held may post again
    return;
  }
  queue_.push_back(std::move(fn));
  posted_.notify_all();
}

std::size_t ManualInvoker::RunPending() {
  std::size_t ran = 0;
  for (;;) {
    std::function<void()> fn;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) return ran;
      fn = std::move(queue_.front());
      queue_.pop_front();
    }
    launcher::core::base::RunReportingFaults("a posted UI step", fn);
    ++ran;
  }
}

bool ManualInvoker::RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    RunPending();
    if (done()) return true;
    std::unique_lock lock(mutex_);
    if (!posted_.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(5)),
                            [this] { return !queue_.empty(); })) {
      if (std::chrono::steady_clock::now() >= deadline) {
        lock.unlock();
        RunPending();
        return done();
      }
    }
  }
}

std::size_t ManualInvoker::PendingCount() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

void ManualInvoker::Close() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    dropped.swap(queue_);
  }
}

}  // namespace velkorand::tests
