#pragma once
// The handle of work that a UI-side "…Async" operation started: it returns at once with a Job,
// and tests (or shutdown) wait on it. Copies share one result; any thread may wait.
#include <chrono>
#include <functional>
#include <future>
#include <stop_token>
#include <string_view>

namespace velkorand::launcher::core::base {

class Job {
 public:
  Job() = default;
  explicit Job(std::shared_future<void> done) : done_(std::move(done)) {}

  // A job that has already finished.
  static Job Completed();

  // Runs `body` on a new worker thread of the current WorkGroup. A failure is kept for Wait() and
  // is also reported as a fault of `where`, so it is never lost when nobody waits.
  static Job Start(std::string_view where, std::function<void()> body);

  bool Valid() const noexcept { return done_.valid(); }
  bool Done() const;
  // Waits for the end; rethrows the body's failure.
  void Wait() const;
  // Waits at most `timeout`; answers whether the job had ended.
  bool WaitFor(std::chrono::milliseconds timeout) const;

 private:
  std::shared_future<void> done_;
};

}  // namespace velkorand::launcher::core::base
