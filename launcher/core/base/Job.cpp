#include "launcher/core/base/Job.h"

#include <memory>
#include <string>
#include <thread>

#include "launcher/core/base/Faults.h"

namespace velkorand::launcher::core::base {

Job Job::Completed() {
  std::promise<void> promise;
  promise.set_value();
  return Job(promise.get_future().share());
}

Job Job::Start(std::string_view where, std::function<void()> body) {
  auto promise = std::make_shared<std::promise<void>>();
  Job job(promise->get_future().share());
  std::thread([promise, body = std::move(body), where = std::string(where)]() mutable {
    try {
      body();
      promise->set_value();
    } catch (...) {
      ReportFault(where, std::current_exception());
      promise->set_exception(std::current_exception());
    }
  }).detach();
  return job;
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
