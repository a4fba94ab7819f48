#pragma once
// Gets the chunks of a build ready ahead of the thread that writes them: each chunk is read back
// from disk when the index holds it intact, otherwise fetched (download, inflate and hash) on one
// of several threads, and the writer takes them strictly in order. The bytes taken by threads and
// not yet handed over stay within a window, so memory is bounded whatever the chunk sizes (a chunk
// larger than the window goes alone).
//
// A chunk that an earlier file of the same build will hold is not fetched when the index lacks it:
// it is handed over as Deferred, for the writer to read back from that file once written. Fetches
// then match the order of a build that writes chunk after chunk.
//
// Several writers may take chunks at once, each the chunks of its own file in order. A chunk
// taken stays within the window until its writer releases it, so memory stays bounded however
// many files are written at once. The index is only read, from several threads at once.
// Destroying the pipeline stops its fetches and joins its threads.
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "launcher/core/updates/ChunkIndex.h"

namespace velkorand::launcher::core::updates {

class ChunkPipeline {
 public:
  using Fetch =
      std::function<std::vector<std::uint8_t>(const std::string& sha256, std::int32_t size, std::stop_token stop)>;

  enum class From : std::int32_t { Disk = 0, Fetched = 1, Deferred = 2 };

  struct Item {
    std::string Sha256;
    std::int32_t Size = 0;
    bool DeferIfMissing = false;  // an earlier file of the build holds it once written
  };

  struct Ready {
    From Source = From::Disk;
    std::vector<std::uint8_t> Bytes;  // empty when deferred
  };

  // Starts preparing at once. `stop` ends every fetch under way and makes Next throw.
  ChunkPipeline(const ChunkIndex& onDisk, Fetch fetch, std::vector<Item> items, std::int64_t windowBytes,
                int threads, std::stop_token stop);
  ~ChunkPipeline();
  ChunkPipeline(const ChunkPipeline&) = delete;
  ChunkPipeline& operator=(const ChunkPipeline&) = delete;

  // Item `index`'s chunk, once ready; rethrows what preparing it threw. base::Cancelled once
  // stopped. Each item is taken once, and then released once its bytes are written (or dropped).
  Ready Take(std::size_t index);
  void Release(std::size_t index);

 private:
  void Work(std::stop_token own);
  Ready Prepare(const Item& item);

  const ChunkIndex& onDisk_;
  Fetch fetch_;
  std::vector<Item> items_;
  std::int64_t window_;
  std::stop_source stopSource_;
  std::stop_callback<std::function<void()>> forward_;

  // The writers wait for their items on a condition of their item's stripe, and the threads for
  // room on their own, so a chunk made ready wakes its writer and seldom another.
  static constexpr std::size_t Stripes = 16;
  std::condition_variable& ReadyOf(std::size_t index) { return readyStripes_[index % Stripes]; }
  void WakeAll();

  std::mutex mutex_;
  std::condition_variable room_;
  std::condition_variable readyStripes_[Stripes];
  std::size_t next_ = 0;  // the next item a thread takes
  std::int64_t inFlight_ = 0;
  std::vector<std::optional<Ready>> ready_;
  std::vector<std::exception_ptr> failures_;
  std::exception_ptr fault_;  // a thread that ended early
  // Declared after what it touches: a stop wakes every waiter.
  std::stop_callback<std::function<void()>> wake_;
  std::vector<std::jthread> threads_;
};

}  // namespace velkorand::launcher::core::updates
