#pragma once
// The throttled log of the downloads client's refusals and unreachable answers: a line repeated
// within 60 s is held back and counted, and the next time it is written it says how many repeats
// were held back. Keeps at most 64 lines in mind. Write may be called from any thread; the writer
// is called outside the lock.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "launcher/core/account/TokenLife.h"

namespace velkorand::launcher::core::updates {

class RefusalLog {
 public:
  using Writer = std::function<void(std::string_view line)>;

  static constexpr std::chrono::seconds Quiet{60};
  static constexpr std::size_t MaxLines = 64;

  // No clock: TokenLife::SystemMonotonic.
  explicit RefusalLog(Writer writer, account::TokenLife::MonoClock clock = {});

  void Write(const std::string& line);

 private:
  struct Seen {
    std::int32_t Suppressed = 0;
    account::TokenLife::Duration LastWritten{0};
  };

  Writer writer_;
  account::TokenLife::MonoClock clock_;
  std::mutex mutex_;
  std::map<std::string, Seen, std::less<>> lines_;
};

}  // namespace velkorand::launcher::core::updates
