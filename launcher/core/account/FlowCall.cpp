#include "launcher/core/account/FlowCall.h"

#include <exception>
#include <future>
#include <string>
#include <thread>

#include "launcher/core/base/Cancelled.h"
#include "launcher/core/base/Faults.h"

namespace velkorand::launcher::core::account {
namespace {

bool IsCancellation(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const base::Cancelled&) {
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

base::Job FlowCall::StartErased(std::string_view where, std::shared_ptr<base::UiInvoker> invoker,
                                std::weak_ptr<const void> life, std::stop_token stop,
                                std::function<void(std::stop_token)> work, std::function<void()> land,
                                std::function<void()> failed) {
  auto done = std::make_shared<std::promise<void>>();
  base::Job job(done->get_future().share());
  try {
    std::thread(Body{std::string(where), std::move(invoker), std::move(life), std::move(stop), std::move(work),
                     std::move(land), failed, done})
        .detach();
  } catch (...) {
    // No worker: the flow must not stay busy waiting for an answer that can't come.
    failed();
    throw;
  }
  return job;
}

void FlowCall::Body::operator()() {
  std::exception_ptr error;
  try {
    work(stop);
  } catch (...) {
    error = std::current_exception();
  }
  if (error && !IsCancellation(error)) base::ReportFault(where, error);
  try {
    invoker->Post([where = where, life = std::move(life), land = std::move(land), failed = std::move(failed),
                   done = done, error] {
      try {
        // Only the UI thread ends a flow's life, so the flow cannot go between this test and the step.
        if (!life.expired()) error ? failed() : land();
      } catch (...) {
        base::ReportFault(where, std::current_exception());
        done->set_exception(std::current_exception());
        return;
      }
      error ? done->set_exception(error) : done->set_value();
    });
  } catch (...) {
    base::ReportFault(where, std::current_exception());
    done->set_exception(std::current_exception());
  }
}

}  // namespace velkorand::launcher::core::account
