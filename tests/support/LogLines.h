#pragma once
// Collects the whole log lines a component under test writes through its log function, from any
// thread, so a test can assert on the exact lines, or wait for one that another thread writes.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velkorand::tests {

class LogLines {
 public:
  // The log function to hand to the component; it must not outlive this collector.
  std::function<void(std::string_view)> Sink() {
    return [this](std::string_view line) {
      {
        std::lock_guard lock(mutex_);
        lines_.emplace_back(line);
      }
      written_.notify_all();
    };
  }

  std::vector<std::string> Lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }

  // The lines so far, forgetting them.
  std::vector<std::string> Take() {
    std::lock_guard lock(mutex_);
    return std::exchange(lines_, {});
  }

  bool Has(std::string_view line) const {
    std::lock_guard lock(mutex_);
    return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
  }

  // Waits until a line that `matches` has been written (also one written before the call);
  // answers whether one came within `timeout`.
  bool WaitFor(const std::function<bool(const std::string&)>& matches,
               std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    return written_.wait_for(lock, timeout, [&] { return std::any_of(lines_.begin(), lines_.end(), matches); });
  }

  bool WaitForLine(std::string_view line, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    return WaitFor([line](const std::string& written) { return written == line; }, timeout);
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable written_;
  std::vector<std::string> lines_;
};

}  // namespace velkorand::tests
