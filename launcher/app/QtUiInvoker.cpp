#include "launcher/app/QtUiInvoker.h"

#include <QMetaObject>

#include <utility>

#include "launcher/core/base/Faults.h"

namespace velkorand::launcher {

void QtUiInvoker::Post(std::function<void()> fn) {
  QObject* context = context_.data();
  if (context == nullptr) return;
  std::uint64_t id = 0;
  {
    std::lock_guard lock(queue_->mutex);
    // A late post is dropped after the lock: its captures may be heavy to destroy.
    if (queue_->closed) return;
    id = queue_->next++;
    queue_->pending.emplace(id, std::move(fn));
  }
  QMetaObject::invokeMethod(
      context,
      [queue = queue_, id]() {
        std::function<void()> once;
        {
          std::lock_guard lock(queue->mutex);
          const auto found = queue->pending.find(id);
          if (found == queue->pending.end()) return;
          once = std::move(found->second);
          queue->pending.erase(found);
        }
        core::base::RunReportingFaults("a posted UI step", once);
      },
      Qt::QueuedConnection);
}

void QtUiInvoker::Close() {
  std::map<std::uint64_t, std::function<void()>> dropped;
  std::lock_guard lock(queue_->mutex);
  queue_->closed = true;
  dropped.swap(queue_->pending);
}

}  // namespace velkorand::launcher
