#pragma once
// How core code reaches the UI thread. The application implements it over Qt's event loop; tests
// use ManualInvoker and drain its queue themselves. Post and Invoke may be called from any thread.
// Never block the UI thread on a worker that may itself need the UI thread.
#include <functional>
#include <future>

namespace velkorand::launcher::core::base {

class UiInvoker {
 public:
  virtual ~UiInvoker() = default;

  // Queues `fn` to run on the UI thread. A failure inside it is reported as a fault.
  virtual void Post(std::function<void()> fn) = 0;

  // Queues `fn` and answers a future that completes when it has run (carrying its failure).
  std::future<void> Invoke(std::function<void()> fn);
};

}  // namespace velkorand::launcher::core::base
