#pragma once
// Checks whether a folder holds a release's entries (VersionFiles::Holds) on several threads at
// once and hands the results back in entry order. The hashing progress of the entry whose turn it
// is reaches the caller while that entry is hashed; an entry hashed ahead has its progress kept
// and handed over when its turn comes, so a caller sees exactly what checking one entry after the
// other would have shown, without standing still over a large file.
//
// A check can start before its results are wanted: constructed with a `ready` function, its
// threads take each entry only once that function says the entry is in place (a build checks each
// file as soon as it is written, while the others are still being written), and HandOver later
// hands everything over on the calling thread. Run does both at once for a folder already whole.
// Destroying a check stops it, ends the hashing under way and joins its threads.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "launcher/core/updates/Manifest.h"

namespace velkorand::launcher::core::updates {

class FolderCheck {
 public:
  struct Result {
    bool Held = false;
  };
  using Each = std::function<void(std::size_t index, const Result& result)>;
  // The bytes of entry `index` hashed so far, after each read of it.
  using Hashing = std::function<void(std::size_t index, std::int64_t hashedSoFar)>;
  // Waits until entry `index` may be checked: true once it is in place, false when it never will
  // be (the check then ends). Called on the check's threads; `stop` fires when the check stops.
  using Ready = std::function<bool(std::size_t index, std::stop_token stop)>;

  // Starts checking at once. `entries` must outlive the check. `record`: whether the hashing
  // progress is kept for HandOver. Once `stop` fires no further entry is taken. Threads: at least
  // one.
  FolderCheck(std::string folder, const std::vector<ManifestEntry>& entries, int threads, bool record,
              std::stop_token stop, Ready ready = {});
  ~FolderCheck();
  FolderCheck(const FolderCheck&) = delete;
  FolderCheck& operator=(const FolderCheck&) = delete;

  // Calls `hashing` (when given) and `each` for every entry in order, on the calling thread; once.
  // Once `stop` fires, base::Cancelled is thrown before the next entry is handed over; an entry
  // being hashed is not interrupted. An entry whose `ready` said false ends it with
  // base::Cancelled too.
  void HandOver(const Hashing& hashing, const Each& each);

  // Both at once, for a folder that is already whole.
  static void Run(const std::string& folder, const std::vector<ManifestEntry>& entries, int threads,
                  const Hashing& hashing, std::stop_token stop, const Each& each);

  // Whether the folder holds each entry, in entry order.
  static std::vector<bool> Holds(const std::string& folder, const std::vector<ManifestEntry>& entries, int threads);

 private:
  void Work();

  const std::string folder_;
  const std::vector<ManifestEntry>& entries_;
  const bool record_;
  const Ready ready_;
  std::stop_token caller_;
  std::stop_source stopSource_;  // the threads': the caller's stop, or the end of the check

  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t next_ = 0;
  bool stopped_ = false;  // no thread takes another entry
  std::atomic<bool> ending_{false};  // the check goes: the hashing under way ends too
  std::vector<std::optional<Result>> results_;
  std::vector<std::vector<std::int64_t>> hashed_;  // progress not handed over yet, per entry
  std::vector<std::exception_ptr> failures_;
  std::vector<bool> never_;  // entries `ready` said would never be in place
  std::exception_ptr fault_;  // a thread that ended early
  std::stop_callback<std::function<void()>> forward_;
  std::vector<std::jthread> workers_;
};

}  // namespace velkorand::launcher::core::updates
