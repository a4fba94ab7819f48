#include "launcher/core/base/UiJob.h"

#include <exception>
#include <future>
#include <memory>
#include <string>

#include "launcher/core/base/Cancelled.h"
#include "launcher/core/base/Faults.h"
#include "launcher/core/base/WorkGroup.h"

namespace velkorand::launcher::core::base {
namespace {

// A stop the caller asked for is how the operation was meant to end, not a fault.
void Report(const std::string& where, const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const Cancelled&) {
  } catch (...) {
    ReportFault(where, error);
  }
}

}  // namespace

Job UiJob::Start(std::shared_ptr<UiInvoker> invoker, std::string_view where, std::function<Apply()> work,
                 std::function<void()> finish) {
  return Start(
      std::move(invoker), where, [work = std::move(work)](const std::stop_token&) { return work(); },
      std::move(finish));
}

Job UiJob::Start(std::shared_ptr<UiInvoker> invoker, std::string_view where,
                 std::function<Apply(const std::stop_token& closing)> work, std::function<void()> finish) {
  auto promise = std::make_shared<std::promise<void>>();
  Job job(promise->get_future().share());
  WorkGroup::Current().Start(where, [invoker = std::move(invoker), promise, where = std::string(where),
                                    work = std::move(work),
                                    finish = std::move(finish)](const std::stop_token& closing) mutable {
    // Nothing may escape the thread: even a failing Post ends as the job's failure.
    try {
      Apply apply;
      std::exception_ptr failure;
      try {
        // The work's captures end here, on this thread, before the UI may see the job done.
        auto once = std::move(work);
        apply = once(closing);
      } catch (...) {
        failure = std::current_exception();
      }
      invoker->Post([promise, where, apply = std::move(apply), failure, finish = std::move(finish)]() mutable {
        std::exception_ptr error = failure;
        try {
          if (!error && apply) apply();
        } catch (...) {
          error = std::current_exception();
        }
        try {
          if (finish) finish();
        } catch (...) {
          if (!error) error = std::current_exception();
        }
        if (error) {
          Report(where, error);
          promise->set_exception(error);
        } else {
          promise->set_value();
        }
      });
    } catch (...) {
      Report(where, std::current_exception());
      promise->set_exception(std::current_exception());
    }
  });
  return job;
}

}  // namespace velkorand::launcher::core::base
