#pragma once
// Thrown by a blocking operation whose caller asked it to stop through its std::stop_token.
// A caller's stop is never a result: it always surfaces as this exception.
#include <stdexcept>
#include <string>
#include <stop_token>

namespace velkorand::launcher::core::base {

class Cancelled : public std::runtime_error {
 public:
  Cancelled() : std::runtime_error("the operation was cancelled") {}

 protected:
  // For the stops that carry more than the fact of being stopped.
  explicit Cancelled(const std::string& message) : std::runtime_error(message) {}
};

inline void ThrowIfStopped(const std::stop_token& stop) {
  if (stop.stop_requested()) throw Cancelled();
}

}  // namespace velkorand::launcher::core::base
