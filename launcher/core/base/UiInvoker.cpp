/*
 * Wraps a posted function so that its end or its exception reaches the future Invoke returned.
 */
#include "launcher/core/base/UiInvoker.h"

#include <memory>

namespace velkorand::launcher::core::base {

std::future<void> UiInvoker::Invoke(std::function<void()> fn) {
  // Shared because std::function needs a copyable callable and a promise can only be moved.
  auto promise = std::make_shared<std::promise<void>>();
  std::future<void> done = promise->get_future();
  Post([promise, fn = std::move(fn)]() {
    try {
      fn();
      promise->set_value();
    } catch (...) {
      promise->set_exception(std::current_exception());
    }
  });
  return done;
}

}  // namespace velkorand::launcher::core::base
