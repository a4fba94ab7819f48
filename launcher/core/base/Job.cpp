/*
 * Starts, polls and awaits work through one shared future; a Job without a future counts as ended,
 * so Done and WaitFor answer true and Wait returns at once.
 */
#include "launcher/core/base/Job.h"

#include <memory>
#include <string>

#include "launcher/core/base/WorkGroup.h"

namespace velkorand::launcher::core::base {

Job Job::Completed() {
  std::promise<void> promise;
  promise.set_value();
  return Job(promise.get_future().share());
}

Job Job::Start(std::string_view where, std::function<void()> body) {
  // The stop token is dropped here, so body gets no sign of a stop request.
  return WorkGroup::Current().Start(where, [body = std::move(body)](const std::stop_token&) mutable { body(); });
}

bool Job::Done() const {
  return !done_.valid() || done_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

void Job::Wait() const {
  if (done_.valid()) done_.get();
}

bool Job::WaitFor(std::chrono::milliseconds timeout) const {
  return !done_.valid() || done_.wait_for(timeout) == std::future_status::ready;
}

}  // namespace velkorand::launcher::core::base
