#include "launcher/core/updates/FolderCheck.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "launcher/core/base/Cancelled.h"
#include "launcher/core/updates/VersionFiles.h"

namespace velkorand::launcher::core::updates {
namespace {

struct Shared {
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t next = 0;
  bool stopped = false;  // no thread takes another entry
  std::vector<std::optional<FolderCheck::Result>> results;
  std::vector<std::vector<std::int64_t>> hashed;  // progress not handed over yet, per entry
  std::vector<std::exception_ptr> failures;
  std::exception_ptr fault;  // a thread that ended early
};

void Work(Shared& shared, const std::string& folder, const std::vector<ManifestEntry>& entries, bool record,
          const std::stop_token& caller, const std::stop_token& own) {
  while (true) {
    std::size_t index;
    {
      std::lock_guard lock(shared.mutex);
      if (caller.stop_requested() || own.stop_requested()) shared.stopped = true;
      if (shared.stopped || shared.next == entries.size()) {
        shared.changed.notify_all();
        return;
      }
      index = shared.next++;
    }
    FolderCheck::Result result;
    std::exception_ptr failure;
    try {
      VersionFiles::Progress progress;
      if (record) {
        progress = [&shared, index](std::int64_t bytes) {
          std::lock_guard lock(shared.mutex);
          shared.hashed[index].push_back(bytes);
          shared.changed.notify_all();
        };
      }
      result.Held = VersionFiles::Holds(folder, entries[index], progress);
    } catch (...) {
      failure = std::current_exception();
    }
    std::lock_guard lock(shared.mutex);
    shared.results[index] = result;
    shared.failures[index] = failure;
    shared.changed.notify_all();
  }
}

}  // namespace

void FolderCheck::Run(const std::string& folder, const std::vector<ManifestEntry>& entries, int threads,
                      const Hashing& hashing, std::stop_token stop, const Each& each) {
  Shared shared;
  shared.results.resize(entries.size());
  shared.hashed.resize(entries.size());
  shared.failures.resize(entries.size());
  const bool record = static_cast<bool>(hashing);
  const std::size_t count = std::clamp<std::size_t>(static_cast<std::size_t>(std::max(threads, 1)), 1,
                                                    std::max<std::size_t>(entries.size(), 1));
  std::vector<std::jthread> workers;
  workers.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    workers.emplace_back([&, stop](std::stop_token own) {
      try {
        Work(shared, folder, entries, record, stop, own);
      } catch (...) {
        std::lock_guard lock(shared.mutex);
        shared.fault = std::current_exception();
        shared.stopped = true;
        shared.changed.notify_all();
      }
    });
  }
  // The threads see the stop through their own tokens when this frame unwinds.
  for (std::size_t index = 0; index < entries.size(); ++index) {
    base::ThrowIfStopped(stop);
    std::unique_lock lock(shared.mutex);
    while (true) {
      shared.changed.wait(lock, [&] {
        return !shared.hashed[index].empty() || shared.results[index].has_value() || shared.stopped;
      });
      if (shared.hashed[index].empty()) break;
      // Handed over outside the lock, so a slow receiver never holds up the hashing threads.
      const std::vector<std::int64_t> values = std::exchange(shared.hashed[index], {});
      lock.unlock();
      for (const std::int64_t value : values) hashing(index, value);
      lock.lock();
    }
    if (!shared.results[index]) {
      // Stopped before this entry was taken: by the caller, or by a thread that failed.
      const std::exception_ptr fault = shared.fault;
      lock.unlock();
      if (fault) std::rethrow_exception(fault);
      throw base::Cancelled();
    }
    const Result result = *shared.results[index];
    const std::exception_ptr failure = shared.failures[index];
    shared.results[index].reset();
    lock.unlock();
    if (failure) std::rethrow_exception(failure);
    each(index, result);
  }
}

std::vector<bool> FolderCheck::Holds(const std::string& folder, const std::vector<ManifestEntry>& entries,
                                     int threads) {
  std::vector<bool> held(entries.size(), false);
  Run(folder, entries, threads, {}, {}, [&](std::size_t index, const Result& result) { held[index] = result.Held; });
  return held;
}

}  // namespace velkorand::launcher::core::updates
