#pragma once
// Where failures go that nobody waits for: a worker's body, a posted function, a handler.
// The launcher log installs its task-fault writer here at start-up; until then (and after the
// log ends) faults go straight to standard error, each line through the fallback's redaction.
// Safe from any thread.
#include <exception>
#include <functional>
#include <string>
#include <string_view>

namespace velkorand::launcher::core::base {

using FaultHandler = std::function<void(std::string_view where, std::exception_ptr error)>;

// Replaces the process-wide fault handler (an empty one restores the default).
void SetFaultHandler(FaultHandler handler);

// Replaces the redaction of the fallback that writes to standard error while no handler is
// installed (the logs layer hands its own at the very start of the process). Without one, the
// fallback names a failure's type and where it happened, but holds back its message: a message
// may quote a secret.
void SetFallbackRedaction(std::function<std::string(std::string_view line)> redact);

// Hands one failure to the fault handler; never throws.
void ReportFault(std::string_view where, std::exception_ptr error) noexcept;

// Runs `body`, reporting anything it throws as a fault of `where`.
template <typename Fn>
void RunReportingFaults(std::string_view where, Fn&& body) noexcept {
  try {
    body();
  } catch (...) {
    ReportFault(where, std::current_exception());
  }
}

}  // namespace velkorand::launcher::core::base
