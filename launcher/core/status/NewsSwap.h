#pragma once
// When the install panel's own state line gives way to the selected server's news: at once when
// nothing is in progress, or 4 s after news became allowed while the panel still shows its bar or
// its failed pips, so that a finished check's full bar stays a moment. The clock is the elapsed
// time of a monotonic clock. Used on the UI thread only.
#include <chrono>
#include <functional>

namespace velkorand::launcher::core::status {

class NewsSwap {
 public:
  using Clock = std::function<std::chrono::steady_clock::duration()>;

  static constexpr std::chrono::steady_clock::duration kHold = std::chrono::seconds(4);

  // Whether to look again, and after how long.
  struct Look {
    bool Again = false;
    std::chrono::steady_clock::duration After{0};
    bool operator==(const Look&) const = default;
  };

  explicit NewsSwap(Clock clock);

  Look Update(bool allowed, bool busy);
  bool ShowsNews() const;
  // The clock reading at which allowed last turned true.
  std::chrono::steady_clock::duration Since() const { return allowedAt_; }

 private:
  Clock clock_;
  bool allowed_ = false;
  bool busy_ = false;
  std::chrono::steady_clock::duration allowedAt_{0};
};

}  // namespace velkorand::launcher::core::status
