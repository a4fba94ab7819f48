#include "launcher/app/QtUiInvoker.h"

#include <QMetaObject>

#include <utility>

#include "launcher/core/base/Faults.h"

namespace velkorand::launcher {

namespace {

// What each post queues a call to: it runs the oldest pending function. The call is queued by
// its name and carries nothing but this receiver, so Qt makes and frees the queued event inside
// its own library, and the functions cross between the threads only under the queue's mutex.
// (A queued functor would carry its captures from the worker to the UI thread through Qt's event
// queue, whose futex-based hand-over ThreadSanitizer can't see: it would report every post.)
class PostedSteps final : public QObject {
  Q_OBJECT

 public:
  PostedSteps(std::shared_ptr<QtUiInvoker::Queue> queue, QObject* parent) : QObject(parent), queue_(std::move(queue)) {
    std::lock_guard lock(queue_->mutex);
    queue_->receiver = this;
  }

  // Goes with its context, on the UI thread: a worker's post either ended before or finds no
  // receiver. What was still queued is dropped after the lock (its captures may post).
  ~PostedSteps() override {
    std::map<std::uint64_t, std::function<void()>> dropped;
    std::lock_guard lock(queue_->mutex);
    queue_->receiver = nullptr;
    dropped.swap(queue_->pending);
  }

 public slots:
  void RunNext() {
    std::function<void()> once;
    {
      std::lock_guard lock(queue_->mutex);
      if (queue_->pending.empty()) return;
      const auto first = queue_->pending.begin();
      once = std::move(first->second);
      queue_->pending.erase(first);
    }
    core::base::RunReportingFaults("a posted UI step", once);
  }

 private:
  std::shared_ptr<QtUiInvoker::Queue> queue_;
};

}  // namespace

QtUiInvoker::QtUiInvoker(QObject* context) : queue_(std::make_shared<Queue>()) {
  if (context != nullptr) new PostedSteps(queue_, context);
}

void QtUiInvoker::Post(std::function<void()> fn) {
  std::lock_guard lock(queue_->mutex);
  // A late post is dropped after the lock (fn is destroyed on return): its captures may be heavy
  // to destroy. The call is queued under the lock, which the receiver's destruction waits for;
  // queuing only posts an event and never waits for the UI thread.
  if (queue_->closed || queue_->receiver == nullptr) return;
  queue_->pending.emplace(queue_->next++, std::move(fn));
  QMetaObject::invokeMethod(queue_->receiver, "RunNext", Qt::QueuedConnection);
}

void QtUiInvoker::Close() {
  std::map<std::uint64_t, std::function<void()>> dropped;
  std::lock_guard lock(queue_->mutex);
  queue_->closed = true;
  dropped.swap(queue_->pending);
}

}  // namespace velkorand::launcher

#include "QtUiInvoker.moc"
