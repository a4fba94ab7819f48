/*
 * Worker threads take file indexes in ascending order and run the job on each, while one other
 * thread calls Follow file by file to receive the reports. Both sides meet in the per-file state
 * under one mutex and one condition variable, which carries new reports, handed reports, ended
 * files and changes of turn alike.
 */
#include "launcher/core/updates/FileWriters.h"

#include <algorithm>
#include <utility>

#include "launcher/core/base/Cancelled.h"

namespace velkorand::launcher::core::updates {

FileWriters::FileWriters(std::size_t files, int threads, Job job, std::stop_token stop)
    : job_(std::move(job)),
      forward_(stop, std::function<void()>([this] { stopSource_.request_stop(); })),
      files_(files) {
  // Asking for 8 threads with 3 files starts 3; zero or negative threads, or no files, still gives
  // one.
  const std::size_t count =
      std::clamp<std::size_t>(static_cast<std::size_t>(std::max(threads, 1)), 1, std::max<std::size_t>(files, 1));
  threads_.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    threads_.emplace_back([this](std::stop_token own) { Work(own); });
  }
}

FileWriters::~FileWriters() {
  stopSource_.request_stop();
  for (std::jthread& thread : threads_) thread.request_stop();
  changed_.notify_all();
  threads_.clear();
}

void FileWriters::Work(std::stop_token own) {
  const std::stop_token stop = stopSource_.get_token();
  while (true) {
    std::size_t index;
    {
      std::lock_guard lock(mutex_);
      if (stop.stop_requested() || own.stop_requested() || failed_ || next_ == files_.size()) {
        changed_.notify_all();
        return;
      }
      index = next_++;
    }
    std::exception_ptr failure;
    try {
      job_(
          index,
          [this, index, &stop](const Written& written) {
            std::unique_lock lock(mutex_);
            File& file = files_[index];
            file.pending.push_back(written);
            const std::size_t mine = ++file.reported;
            changed_.notify_all();
            // The second report of the followed file has mine = 2 and returns once handed reaches
            // 2. A stop also ends this wait, so the job must check its token itself.
            changed_.wait(lock, stop, [&] { return followed_ != index || file.handed >= mine; });
          },
          stop);
    } catch (...) {
      // Also what a job's own thread can't get past (out of memory): the run's thread rethrows it.
      failure = std::current_exception();
    }
    std::lock_guard lock(mutex_);
    files_[index].ended = true;
    files_[index].failure = failure;
    // Jobs under way still finish. Unstarted files have higher indexes than the failed one, so
    // following in order meets the failure first.
    if (failure) failed_ = true;
    changed_.notify_all();
  }
}

void FileWriters::Follow(std::size_t file, const Report& each, std::stop_token stop) {
  std::unique_lock lock(mutex_);
  followed_ = file;
  changed_.notify_all();
  struct Leave {
    FileWriters& writers;
    std::unique_lock<std::mutex>& lock;
    ~Leave() {
      // A throwing receiver leaves the mutex unlocked, and followed_ may change only under it.
      // Resetting it frees a job waiting on its report.
      if (!lock.owns_lock()) lock.lock();
      writers.followed_ = static_cast<std::size_t>(-1);
      writers.changed_.notify_all();
    }
  } const leave{*this, lock};
  while (true) {
    File& state = files_[file];
    if (!changed_.wait(lock, stop, [&] { return !state.pending.empty() || state.ended; })) throw base::Cancelled();
    // Pending reports go before the ended check, so those made before a failure still arrive ahead
    // of the rethrow.
    if (!state.pending.empty()) {
      const std::vector<Written> written = std::exchange(state.pending, {});
      lock.unlock();
      for (const Written& one : written) {
        base::ThrowIfStopped(stop);
        each(one);
      }
      lock.lock();
      state.handed += written.size();
      changed_.notify_all();
      continue;
    }
    const std::exception_ptr failure = state.failure;
    if (failure) std::rethrow_exception(failure);
    return;
  }
}

bool FileWriters::WaitFor(std::size_t file) {
  const std::stop_token stop = stopSource_.get_token();
  std::unique_lock lock(mutex_);
  // A file that has already ended gets its real answer even after a stop.
  if (!changed_.wait(lock, stop, [&] { return files_[file].ended; })) return false;
  return !files_[file].failure;
}

}  // namespace velkorand::launcher::core::updates
