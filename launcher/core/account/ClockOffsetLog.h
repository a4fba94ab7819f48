#pragma once
// Logs how far this computer's clock is from the account service's, as its Date headers tell it:
// once the offset reaches two minutes, then again whenever it has moved by a minute since the
// last line. It corrects nothing (token lives are placed on the server's clock by TokenLife); the
// line only helps to explain sign-in trouble. Safe from any thread: the decision is taken under a
// lock and the line written outside it, so the log function must accept calls from any thread.
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string_view>

namespace velkorand::launcher::core::account {

class ClockOffsetLog {
 public:
  // The log function takes one whole line without its line break.
  explicit ClockOffsetLog(std::function<void(std::string_view)> log);

  void Saw(std::chrono::system_clock::time_point serverDate, std::chrono::system_clock::time_point now);

 private:
  std::function<void(std::string_view)> log_;
  std::mutex mutex_;
  bool logged_ = false;
  std::int64_t lastSeconds_ = 0;
};

}  // namespace velkorand::launcher::core::account
