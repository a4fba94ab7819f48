#include "launcher/core/account/FlowCall.h"

#include <exception>
#include <string>

#include "launcher/core/base/Cancelled.h"
#include "launcher/core/base/Faults.h"
#include "launcher/core/base/WorkGroup.h"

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
  auto ending = std::make_shared<Ending>();
  base::Job job(ending->done.get_future().share());
  try {
    base::WorkGroup::Current().Start(
        where, [body = Body{std::string(where), std::move(invoker), std::move(life), std::move(stop), std::move(work),
                            std::move(land), failed, ending}](const std::stop_token&) mutable { body(); });
  } catch (...) {
    // No worker: the flow must not stay busy waiting for an answer that can't come.
    ending->error = std::current_exception();
    failed();
    throw;
  }
  return job;
}

FlowCall::Ending::~Ending() {
  error ? done.set_exception(error) : done.set_value();
}

void FlowCall::Body::operator()() {
  try {
    work(stop);
  } catch (...) {
    ending->error = std::current_exception();
  }
  work = nullptr;  // lets go of the client and the rest before the answer lands
  if (ending->error && !IsCancellation(ending->error)) base::ReportFault(where, ending->error);
  try {
    invoker->Post([where = where, life = std::move(life), land = std::move(land), failed = std::move(failed),
                   ending = ending] {
      try {
        // Only the UI thread ends a flow's life, so the flow cannot go between this test and the step.
        if (!life.expired()) ending->error ? failed() : land();
      } catch (...) {
        base::ReportFault(where, std::current_exception());
        ending->error = std::current_exception();
      }
    });
  } catch (...) {
    base::ReportFault(where, std::current_exception());
    ending->error = std::current_exception();
  }
  invoker.reset();
  ending.reset();
}

}  // namespace velkorand::launcher::core::account
