#pragma once
// The UiInvoker of the application: posts functions into the Qt event loop of the thread that
// owns `context` (the UI thread). Post may be called from any thread; a posted function whose
// context is gone by then is dropped.
//
// Close (UI thread, at shutdown) drops what is queued and whatever is posted later, so an Invoke
// made by a worker fails at once (a broken promise) instead of waiting for an event loop that has
// ended: that keeps the work group's Close from waiting its whole budget on such a worker.
#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "launcher/core/base/UiInvoker.h"

namespace velkorand::launcher {

class QtUiInvoker final : public core::base::UiInvoker {
 public:
  explicit QtUiInvoker(QObject* context) : context_(context), queue_(std::make_shared<Queue>()) {}

  void Post(std::function<void()> fn) override;
  void Close();

 private:
  struct Queue {
    std::mutex mutex;
    std::map<std::uint64_t, std::function<void()>> pending;
    std::uint64_t next = 0;
    bool closed = false;
  };

  QPointer<QObject> context_;
  std::shared_ptr<Queue> queue_;
};

}  // namespace velkorand::launcher
