#pragma once
// One request of an account flow, split across threads: the blocking work (requests to the account
// service, the session keeper) runs on a new worker thread, and its answer is applied on the UI
// thread through the invoker, where the flow's state lives. The returned job ends once that UI step
// has run and the worker has let go of everything the work held, and carries the work's failure.
//
// Start is called on the UI thread. The flow hands in a weak token of its own life: when the flow
// is gone by the time the answer arrives, nothing is applied. The work must not touch the flow; it
// gets copies of what it needs. A failure of the work (a cancellation included) runs `failed` on the
// UI thread instead of `land`, so the flow can lift its busy state; failures other than a
// cancellation are also reported as faults, since nobody may wait on the job. When no worker can
// be started, `failed` runs at once and the error reaches the caller.
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>

#include "launcher/core/base/Job.h"
#include "launcher/core/base/UiInvoker.h"

namespace velkorand::launcher::core::account {

class FlowCall {
 public:
  template <class Answer>
  static base::Job Start(std::string_view where, const std::shared_ptr<base::UiInvoker>& invoker,
                         std::weak_ptr<const void> life, std::stop_token stop,
                         std::function<Answer(std::stop_token)> work, std::function<void(Answer&)> land,
                         std::function<void()> failed) {
    auto answer = std::make_shared<std::optional<Answer>>();
    return StartErased(
        where, invoker, std::move(life), std::move(stop),
        [answer, work = std::move(work)](std::stop_token token) { answer->emplace(work(std::move(token))); },
        [answer, land = std::move(land)] { land(**answer); }, std::move(failed));
  }

 private:
  // Ends the job once the worker and the UI step have both let go of it, so that a finished job
  // leaves nothing behind on its worker: the client and whatever else the work held are released.
  struct Ending {
    std::promise<void> done;
    std::exception_ptr error;
    ~Ending();
  };

  // The worker thread: runs the work, then posts its landing (or the failure) to the UI thread.
  struct Body {
    std::string where;
    std::shared_ptr<base::UiInvoker> invoker;
    std::weak_ptr<const void> life;
    std::stop_token stop;
    std::function<void(std::stop_token)> work;
    std::function<void()> land;
    std::function<void()> failed;
    std::shared_ptr<Ending> ending;
    void operator()();
  };

  static base::Job StartErased(std::string_view where, std::shared_ptr<base::UiInvoker> invoker,
                               std::weak_ptr<const void> life, std::stop_token stop,
                               std::function<void(std::stop_token)> work, std::function<void()> land,
                               std::function<void()> failed);
};

}  // namespace velkorand::launcher::core::account
