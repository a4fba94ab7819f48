#pragma once
// A run stopped by its caller: a cancellation like every other, with the stopped token and the
// facts the run had gathered so far, which the install reports send as a "stopped" run.
// Immutable, so it may be thrown across threads.
#include <stop_token>
#include <utility>

#include "launcher/core/base/Cancelled.h"
#include "launcher/core/updates/IGameInstall.h"

namespace velkorand::launcher::core::updates {

class InstallStoppedException : public base::Cancelled {
 public:
  InstallStoppedException(std::stop_token token, RunFacts facts)
      : base::Cancelled("The operation was canceled."), token_(std::move(token)), facts_(std::move(facts)) {}

  const std::stop_token& Token() const noexcept { return token_; }
  const RunFacts& Facts() const noexcept { return facts_; }
  static constexpr const char* TypeName() noexcept { return "InstallStoppedException"; }

 private:
  std::stop_token token_;
  RunFacts facts_;
};

}  // namespace velkorand::launcher::core::updates
