/*
 * Lines are throttled by their exact text, so two that differ in a single number are counted
 * apart.
 */
#include "launcher/core/updates/RefusalLog.h"

#include <fmt/format.h>

namespace velkorand::launcher::core::updates {

RefusalLog::RefusalLog(Writer writer, account::TokenLife::MonoClock clock)
    : writer_(std::move(writer)), clock_(clock ? std::move(clock) : account::TokenLife::MonoClock(account::TokenLife::SystemMonotonic)) {}

void RefusalLog::Write(const std::string& line) {
  const account::TokenLife::Duration now = clock_();
  std::string text;
  {
    std::lock_guard lock(mutex_);
    std::int32_t suppressed = 0;
    const auto found = lines_.find(line);
    if (found != lines_.end()) {
      // Held-back repeats leave LastWritten alone: written at 0 s and repeated at 10 s and 59 s, a
      // line is due again at 60 s, with 2 more reported.
      if (now - found->second.LastWritten < Quiet) {
        ++found->second.Suppressed;
        return;
      }
      suppressed = found->second.Suppressed;
    } else if (lines_.size() >= MaxLines) {
      // A 65th distinct line empties the whole map, pending counts included, so earlier lines can
      // be written again at once.
      lines_.clear();
    }
    lines_[line] = Seen{0, now};
    text = suppressed > 0 ? fmt::format("{} ({} more since the last line)", line, suppressed) : line;
  }
  if (writer_) writer_(text);
}

}  // namespace velkorand::launcher::core::updates
