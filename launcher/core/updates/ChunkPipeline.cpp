/*
 * Worker threads claim items in list order, prepare them outside the lock and put each result in
 * the slot of its index, from which a writer moves it out. One mutex guards the claim counter, the
 * bytes in flight and the slots. A claim adds the item's size to inFlight_ and only Release takes
 * it off, so a writer that doesn't release what it took leaves the threads short of room.
 */
#include "launcher/core/updates/ChunkPipeline.h"

#include <algorithm>
#include <utility>

#include "launcher/core/base/Cancelled.h"

namespace velkorand::launcher::core::updates {

ChunkPipeline::ChunkPipeline(const ChunkIndex& onDisk, Fetch fetch, std::vector<Item> items, std::int64_t windowBytes,
                             int threads, std::stop_token stop)
    : onDisk_(onDisk),
      fetch_(std::move(fetch)),
      items_(std::move(items)),
      window_(std::max<std::int64_t>(windowBytes, 1)),
      forward_(stop, std::function<void()>([this] { stopSource_.request_stop(); })),
      ready_(items_.size()),
      failures_(items_.size()),
      wake_(stopSource_.get_token(), std::function<void()>([this] { WakeAll(); })) {
  // Never more threads than items, so 8 threads for 3 items become 3; an empty list still gets
  // one, which ends at once.
  const std::size_t count =
      std::clamp<std::size_t>(static_cast<std::size_t>(std::max(threads, 1)), 1, std::max<std::size_t>(items_.size(), 1));
  threads_.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    threads_.emplace_back([this](std::stop_token own) {
      try {
        Work(own);
      } catch (...) {
        // The writer would wait for this thread's items for ever: it gets the error instead.
        {
          std::lock_guard lock(mutex_);
          if (!fault_) fault_ = std::current_exception();
        }
        WakeAll();
      }
    });
  }
}

ChunkPipeline::~ChunkPipeline() {
  stopSource_.request_stop();  // wakes every waiter
  for (std::jthread& thread : threads_) thread.request_stop();
  // Joins the threads while the mutex, the conditions and the slots they use still exist.
  threads_.clear();
}

void ChunkPipeline::WakeAll() {
  // Under the lock, so a waiter between its check and its wait can't miss it.
  std::lock_guard lock(mutex_);
  room_.notify_all();
  for (std::condition_variable& stripe : readyStripes_) stripe.notify_all();
}

void ChunkPipeline::Work(std::stop_token own) {
  const std::stop_token stop = stopSource_.get_token();
  while (true) {
    std::size_t index;
    {
      std::unique_lock lock(mutex_);
      // Items are taken in order, and one is always let in when nothing is in flight, so the
      // writer's next item is never starved by those behind it.
      room_.wait(lock, [&] {
        if (stop.stop_requested() || own.stop_requested() || next_ == items_.size()) return true;
        const std::int64_t size = items_[next_].Size;
        // With a window of 100 and 70 in flight, an item of 30 goes ahead and one of 40 waits.
        return inFlight_ == 0 || inFlight_ + size <= window_;
      });
      if (stop.stop_requested() || own.stop_requested() || next_ == items_.size()) return;
      index = next_++;
      inFlight_ += items_[index].Size;
    }
    std::optional<Ready> ready;
    std::exception_ptr failure;
    try {
      ready = Prepare(items_[index]);
    } catch (...) {
      failure = std::current_exception();
    }
    std::lock_guard lock(mutex_);
    // A failed item gets an empty Ready beside its failure, because Take's wait looks at the slot
    // and not at failures_.
    ready_[index] = ready ? std::move(ready) : std::optional<Ready>(Ready{});
    failures_[index] = failure;
    ReadyOf(index).notify_all();
  }
}

ChunkPipeline::Ready ChunkPipeline::Prepare(const Item& item) {
  if (std::optional<std::vector<std::uint8_t>> bytes = onDisk_.TryRead(item.Sha256, item.Size)) {
    return {From::Disk, std::move(*bytes)};
  }
  if (item.DeferIfMissing) return {From::Deferred, {}};
  return {From::Fetched, fetch_(item.Sha256, item.Size, stopSource_.get_token())};
}

ChunkPipeline::Ready ChunkPipeline::Take(std::size_t index) {
  const std::stop_token stop = stopSource_.get_token();
  std::unique_lock lock(mutex_);
  if (index >= items_.size()) throw std::logic_error("no such chunk in the pipeline");
  ReadyOf(index).wait(lock, [&] { return ready_[index].has_value() || fault_ || stop.stop_requested(); });
  // A chunk already prepared is handed over even after a stop; without one, a thread's fault is
  // reported ahead of the cancellation.
  if (!ready_[index].has_value() && !fault_) throw base::Cancelled();
  if (!ready_[index]) std::rethrow_exception(fault_);
  Ready ready = std::move(*ready_[index]);
  const std::exception_ptr failure = std::exchange(failures_[index], nullptr);
  ready_[index].reset();
  lock.unlock();
  if (failure) {
    // The caller gets no bytes here and must not call Release itself, or the size would be taken
    // off twice.
    Release(index);
    std::rethrow_exception(failure);
  }
  return ready;
}

void ChunkPipeline::Release(std::size_t index) {
  std::lock_guard lock(mutex_);
  // A deferred item was counted at its full size too, although it holds no bytes.
  inFlight_ -= items_[index].Size;
  room_.notify_all();
}

}  // namespace velkorand::launcher::core::updates
