#pragma once
// Work that a UI-side operation starts: the blocking part runs on a new worker thread, and what
// it answers is applied on the UI thread, followed by a finishing step that runs whether the work
// succeeded or failed (flows clear their busy flags there). The job ends once the finishing step
// has run, so a test that drains its ManualInvoker until the job is done sees the applied state.
//
// Start may be called from any thread; the work runs on the current WorkGroup and holds the
// invoker, so a worker that ends after the composition closed the invoker only has its late post
// dropped. A failure of the work or of the UI steps is kept for Job::Wait and, unless it is a
// cancellation that the caller asked for, also reported as a fault of `where`.
#include <functional>
#include <memory>
#include <stop_token>
#include <string_view>

#include "launcher/core/base/Job.h"
#include "launcher/core/base/UiInvoker.h"

namespace velkorand::launcher::core::base {

class UiJob {
 public:
  // Runs on the UI thread; an empty one applies nothing.
  using Apply = std::function<void()>;

  static Job Start(std::shared_ptr<UiInvoker> invoker, std::string_view where, std::function<Apply()> work,
                   std::function<void()> finish);
  // The same for work that can end early: `closing` is its worker's stop, which the group's Close
  // requests. Work that blocks on a peer must end on it, or the close waits out its budget.
  static Job Start(std::shared_ptr<UiInvoker> invoker, std::string_view where,
                   std::function<Apply(const std::stop_token& closing)> work, std::function<void()> finish);
};

}  // namespace velkorand::launcher::core::base
