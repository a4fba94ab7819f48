#pragma once
// The UiInvoker of the application: posts functions into the Qt event loop of the thread that
// owns `context` (the UI thread), where they run in the order they were posted. Post may be
// called from any thread; a posted function whose context is gone by then is dropped. Construct
// it on the UI thread.
//
// Close (UI thread, at shutdown) drops what is queued and whatever is posted later, so an Invoke
// made by a worker fails at once (a broken promise) instead of waiting for an event loop that has
// ended: that keeps the work group's Close from waiting its whole budget on such a worker.
#include <QObject>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "launcher/core/base/UiInvoker.h"

namespace velkorand::launcher {

class QtUiInvoker final : public core::base::UiInvoker {
 public:
  explicit QtUiInvoker(QObject* context);

  void Post(std::function<void()> fn) override;
  void Close();

  // The posted functions in the order of their posts, shared with the receiver of the queued calls.
  // `receiver` is the context's child that the queued calls reach (see the source); it is set to
  // null under the mutex when it goes, so a post never reaches a receiver being destroyed.
  struct Queue {
    std::mutex mutex;
    std::map<std::uint64_t, std::function<void()>> pending;
    std::uint64_t next = 0;
    bool closed = false;
    QObject* receiver = nullptr;
  };

 private:
  std::shared_ptr<Queue> queue_;
};

}  // namespace velkorand::launcher
