#pragma once
// UI-owned state that a worker needs, published as an immutable value: the UI thread publishes a
// new value whenever the state changes, and any thread takes the one current at that moment. A
// reader holds its snapshot for as long as it likes: a later publication never changes it, so a
// worker sees a whole value or none, never one torn by the UI thread's next change.
//
// Publish and Take may be called from any thread; the lock is held only to swap a pointer.
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace velkorand::launcher::core::base {

template <typename T>
class Snapshot {
 public:
  Snapshot() = default;
  explicit Snapshot(T value) : current_(std::make_shared<const T>(std::move(value))) {}

  void Publish(T value) {
    auto next = std::make_shared<const T>(std::move(value));
    std::lock_guard lock(mutex_);
    current_.swap(next);
    // The old value is released after the lock, outside the readers' way.
  }

  void Clear() {
    std::shared_ptr<const T> old;
    std::lock_guard lock(mutex_);
    current_.swap(old);
  }

  // The value current now; null when none was published (or it was cleared).
  std::shared_ptr<const T> Take() const {
    std::lock_guard lock(mutex_);
    return current_;
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const T> current_;
};

}  // namespace velkorand::launcher::core::base
