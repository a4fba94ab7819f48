#pragma once
// Where failures go that nobody waits for: a worker's body, a posted function, a handler.
// The launcher log installs its task-fault writer here at start-up; until then faults go to the
// original standard error. Safe from any thread.
#include <exception>
#include <functional>
#include <string_view>

namespace velkorand::launcher::core::base {

using FaultHandler = std::function<void(std::string_view where, std::exception_ptr error)>;

// Replaces the process-wide fault handler (an empty one restores the default).
void SetFaultHandler(FaultHandler handler);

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
