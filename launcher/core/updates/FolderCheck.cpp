#include "launcher/core/updates/FolderCheck.h"

#include <algorithm>
#include <utility>

#include "launcher/core/base/Cancelled.h"
#include "launcher/core/updates/VersionFiles.h"

namespace velkorand::launcher::core::updates {

FolderCheck::FolderCheck(std::string folder, const std::vector<ManifestEntry>& entries, int threads, bool record,
                         std::stop_token stop, Ready ready)
    : folder_(std::move(folder)),
      entries_(entries),
      record_(record),
      ready_(std::move(ready)),
      caller_(stop),
      results_(entries_.size()),
      hashed_(entries_.size()),
      failures_(entries_.size()),
      never_(entries_.size(), false),
      forward_(stop, std::function<void()>([this] {
        stopSource_.request_stop();
        std::lock_guard lock(mutex_);
        stopped_ = true;
        changed_.notify_all();
      })) {
  const std::size_t count = std::clamp<std::size_t>(static_cast<std::size_t>(std::max(threads, 1)), 1,
                                                    std::max<std::size_t>(entries_.size(), 1));
  workers_.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    workers_.emplace_back([this] {
      try {
        Work();
      } catch (...) {
        std::lock_guard lock(mutex_);
        fault_ = std::current_exception();
        stopped_ = true;
        changed_.notify_all();
      }
    });
  }
}

FolderCheck::~FolderCheck() {
  ending_.store(true);
  stopSource_.request_stop();  // wakes a thread waiting for its entry to be ready
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  changed_.notify_all();
  workers_.clear();
}

void FolderCheck::Work() {
  const std::stop_token stop = stopSource_.get_token();
  while (true) {
    std::size_t index;
    {
      std::lock_guard lock(mutex_);
      if (stop.stop_requested()) stopped_ = true;
      if (stopped_ || next_ == entries_.size()) {
        changed_.notify_all();
        return;
      }
      index = next_++;
    }
    if (ready_ && !ready_(index, stop)) {
      std::lock_guard lock(mutex_);
      stopped_ = true;
      never_[index] = true;
      changed_.notify_all();
      return;
    }
    Result result;
    std::exception_ptr failure;
    try {
      // A check that goes ends the hashing under way too: no one takes its result.
      const VersionFiles::Progress progress = [this, index](std::int64_t bytes) {
        if (ending_.load()) throw base::Cancelled();
        if (!record_) return;
        std::lock_guard lock(mutex_);
        hashed_[index].push_back(bytes);
        changed_.notify_all();
      };
      result.Held = VersionFiles::Holds(folder_, entries_[index], progress);
    } catch (...) {
      failure = std::current_exception();
    }
    std::lock_guard lock(mutex_);
    results_[index] = result;
    failures_[index] = failure;
    changed_.notify_all();
  }
}

void FolderCheck::HandOver(const Hashing& hashing, const Each& each) {
  for (std::size_t index = 0; index < entries_.size(); ++index) {
    base::ThrowIfStopped(caller_);
    std::unique_lock lock(mutex_);
    while (true) {
      // An entry a thread has taken is waited for, as its result comes whatever happens, unless
      // it will never be in place or the caller stops.
      changed_.wait(lock, [&] {
        return !hashed_[index].empty() || results_[index].has_value() || fault_ || caller_.stop_requested() ||
               (stopped_ && (index >= next_ || never_[index]));
      });
      if (hashed_[index].empty()) break;
      // Handed over outside the lock, so a slow receiver never holds up the hashing threads.
      const std::vector<std::int64_t> values = std::exchange(hashed_[index], {});
      lock.unlock();
      if (hashing) {
        for (const std::int64_t value : values) hashing(index, value);
      }
      lock.lock();
    }
    if (!results_[index]) {
      // Stopped before this entry was checked: by the caller, by an entry that never got ready,
      // or by a thread that failed.
      const std::exception_ptr fault = fault_;
      lock.unlock();
      if (fault) std::rethrow_exception(fault);
      throw base::Cancelled();
    }
    const Result result = *results_[index];
    const std::exception_ptr failure = failures_[index];
    results_[index].reset();
    lock.unlock();
    if (failure) std::rethrow_exception(failure);
    each(index, result);
  }
}

void FolderCheck::Run(const std::string& folder, const std::vector<ManifestEntry>& entries, int threads,
                      const Hashing& hashing, std::stop_token stop, const Each& each) {
  FolderCheck check(folder, entries, threads, static_cast<bool>(hashing), std::move(stop));
  check.HandOver(hashing, each);
}

std::vector<bool> FolderCheck::Holds(const std::string& folder, const std::vector<ManifestEntry>& entries,
                                     int threads) {
  std::vector<bool> held(entries.size(), false);
  Run(folder, entries, threads, {}, {}, [&](std::size_t index, const Result& result) { held[index] = result.Held; });
  return held;
}

}  // namespace velkorand::launcher::core::updates
