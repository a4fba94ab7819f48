#pragma once
// A UiInvoker for tests: posted functions wait in a queue until the test drains it, on the
// test's thread, which then plays the UI thread. Post is safe from any thread.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "launcher/core/base/UiInvoker.h"

namespace velkorand::tests {

class ManualInvoker final : public launcher::core::base::UiInvoker {
 public:
  void Post(std::function<void()> fn) override;

  // Runs what is queued, including what those functions post; answers how many ran.
  std::size_t RunPending();

  // Runs queued functions until `done` answers true or the time-out passes; answers `done()`.
  bool RunUntil(const std::function<bool()>& done,
                std::chrono::milliseconds timeout = std::chrono::seconds(10));

  std::size_t PendingCount() const;

  // Plays a window that has closed: what is queued and whatever is posted later is dropped unrun.
  void Close();

 private:
  mutable std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<std::function<void()>> queue_;
  bool closed_ = false;
};

}  // namespace velkorand::tests
