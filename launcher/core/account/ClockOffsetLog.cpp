#include "launcher/core/account/ClockOffsetLog.h"

#include <string>

#include "launcher/core/account/TokenLife.h"

namespace velkorand::launcher::core::account {
namespace {

__extension__ typedef __int128 Wide;

// Whole seconds of a nanosecond count, halves to even.
std::int64_t RoundedSeconds(Wide nanos) {
  const bool negative = nanos < 0;
  if (negative) nanos = -nanos;
  Wide seconds = nanos / 1'000'000'000;
  const Wide rest = nanos % 1'000'000'000;
  if (rest > 500'000'000 || (rest == 500'000'000 && seconds % 2 != 0)) ++seconds;
  return static_cast<std::int64_t>(negative ? -seconds : seconds);
}

Wide Nanos(std::chrono::system_clock::time_point time) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
}

std::int64_t Magnitude(std::int64_t value) { return value < 0 ? -value : value; }

}  // namespace

ClockOffsetLog::ClockOffsetLog(std::function<void(std::string_view)> log) : log_(std::move(log)) {}

void ClockOffsetLog::Saw(std::chrono::system_clock::time_point serverDate, std::chrono::system_clock::time_point now) {
  // Two readings of the clock lie at most some 584 years apart: that many whole seconds fit in
  // 64 bits, that many nanoseconds do not, so the line is made from the seconds.
  const std::int64_t offset = RoundedSeconds(Nanos(now) - Nanos(serverDate));
  {
    std::lock_guard lock(mutex_);
    const bool due = logged_ ? Magnitude(offset - lastSeconds_) >= 60 : Magnitude(offset) >= 120;
    if (!due) return;
    logged_ = true;
    lastSeconds_ = offset;
  }
  std::string text;
  if (offset == 0) {
    text = "agrees with the server's";
  } else {
    text = "is " + TokenLife::Span(std::chrono::seconds(offset)) + (offset > 0 ? " ahead of" : " behind") +
           " the server's";
  }
  if (log_) log_("[ACCOUNT] clock: this computer's clock " + text + " (its Date header)");
}

}  // namespace velkorand::launcher::core::account
