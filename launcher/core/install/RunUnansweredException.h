#pragma once
// Thrown by an engine's run that will never answer (a scripted situation that stays checking for
// good). The install flow keeps such a run under way for ever without holding a thread for it, so
// stopping and exiting still work. Immutable, safe to throw across threads.
#include <stdexcept>

namespace velkorand::launcher::core::install {

class RunUnansweredException : public std::runtime_error {
 public:
  RunUnansweredException() : std::runtime_error("the run never answers") {}
};

}  // namespace velkorand::launcher::core::install
