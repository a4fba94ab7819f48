/*
 * Remembers where installed files should contain each chunk and finds out, by reading back,
 * whether they really do. AddInstalled only records paths and offsets from manifest entries; no
 * file is read until TryRead, HeldAt or a verifying BytesToFetch tries the recorded locations in
 * turn. BytesToFetch adds up the sizes of the chunks to download, and may check on several threads
 * that share the index and the Findings. Findings has its own lock but the index has none, so
 * AddInstalled must not run while another thread reads it.
 */
#include "launcher/core/updates/ChunkIndex.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "launcher/core/base/Faults.h"
#include "launcher/core/base/Sha256.h"
#include "launcher/core/base/UniqueFd.h"
#include "launcher/core/updates/Chunks.h"

namespace velkorand::launcher::core::updates {
namespace {

// Exactly `size` bytes at `offset`, or none for a short read or any failure. A FIFO or a folder
// left where the file was is not waited on.
std::optional<std::vector<std::uint8_t>> ReadAt(const std::string& path, std::int64_t offset, std::int32_t size) {
  if (offset < 0 || size < 0) return std::nullopt;
  const base::UniqueFd fd = base::UniqueFd::TryOpen(path, O_RDONLY | O_NONBLOCK);
  if (!fd) return std::nullopt;
  struct stat status {};
  if (fstat(fd.Get(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t read = pread(fd.Get(), bytes.data() + got, bytes.size() - got, static_cast<off_t>(offset + got));
    if (read < 0 && errno == EINTR) continue;
    if (read <= 0) return std::nullopt;
    got += static_cast<std::size_t>(read);
  }
  return bytes;
}

// Whether exactly `size` bytes at `offset` hash to `sha256`, read in pieces so that a large chunk is
// never held whole. A FIFO or a folder left where the file was is not waited on.
bool HoldsAt(const std::string& path, std::int64_t offset, std::int32_t size, const std::string& sha256) {
  if (offset < 0 || size < 0) return false;
  const base::UniqueFd fd = base::UniqueFd::TryOpen(path, O_RDONLY | O_NONBLOCK);
  if (!fd) return false;
  struct stat status {};
  if (fstat(fd.Get(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
  constexpr std::size_t piece = 1048576;
  std::vector<std::uint8_t> buffer(std::min<std::size_t>(static_cast<std::size_t>(size), piece));
  base::Sha256 hasher;
  std::size_t got = 0;
  while (got < static_cast<std::size_t>(size)) {
    const std::size_t want = std::min(buffer.size(), static_cast<std::size_t>(size) - got);
    const ssize_t read = pread(fd.Get(), buffer.data(), want, static_cast<off_t>(offset + static_cast<std::int64_t>(got)));
    if (read < 0 && errno == EINTR) continue;
    if (read <= 0) return false;
    hasher.Update(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(read)));
    got += static_cast<std::size_t>(read);
  }
  return hasher.FinishHex() == sha256;
}

}  // namespace

void ChunkIndex::AddInstalled(const std::string& folder, const std::vector<ManifestEntry>& entries) {
  for (const ManifestEntry& entry : entries) {
    if (entry.IsSymlink()) continue;
    const std::string path = folder + "/" + entry.Path;
    std::int64_t offset = 0;
    for (const ChunkRef& chunk : entry.Chunks) {
      // Chunks lie back to back: sizes 100 and 50 are recorded at offsets 0 and 100. A chunk that
      // occurs in several places gets a location for each.
      locations_[chunk.Sha256].push_back({path, offset});
      offset += chunk.Size;
    }
  }
}

const std::vector<ChunkIndex::Location>* ChunkIndex::LocationsOf(const std::string& sha256) const {
  const auto found = locations_.find(sha256);
  return found == locations_.end() ? nullptr : &found->second;
}

std::optional<std::vector<std::uint8_t>> ChunkIndex::TryRead(const std::string& sha256, std::int32_t size) const {
  const std::vector<Location>* locations = LocationsOf(sha256);
  if (locations == nullptr) return std::nullopt;
  for (const Location& location : *locations) {
    std::optional<std::vector<std::uint8_t>> bytes = ReadAt(location.Path, location.Offset, size);
    // The file may have changed since it was recorded, so a mismatch moves on to the next
    // location.
    if (bytes && Chunks::HashMatches(*bytes, bytes->size(), sha256)) return bytes;
  }
  return std::nullopt;
}

bool ChunkIndex::Holds(const std::string& sha256, std::int32_t size) const { return HeldAt(sha256, size).has_value(); }

std::optional<ChunkIndex::Location> ChunkIndex::HeldAt(const std::string& sha256, std::int32_t size) const {
  const std::vector<Location>* locations = LocationsOf(sha256);
  if (locations == nullptr) return std::nullopt;
  for (const Location& location : *locations) {
    if (HoldsAt(location.Path, location.Offset, size, sha256)) return location;
  }
  return std::nullopt;
}

// The outer optional is empty when no result was noted for the chunk; an empty inner one means it
// was looked for and held nowhere, which spares a second search.
std::optional<std::optional<ChunkIndex::Location>> ChunkIndex::Findings::Of(const std::string& sha256) const {
  std::lock_guard lock(mutex_);
  const auto found = found_.find(sha256);
  if (found == found_.end()) return std::nullopt;
  return found->second;
}

void ChunkIndex::Findings::Note(const std::string& sha256, const std::optional<Location>& heldAt) {
  std::lock_guard lock(mutex_);
  found_.insert_or_assign(sha256, heldAt);
}

std::int64_t ChunkIndex::BytesToFetch(const std::vector<ManifestEntry>& entries, bool verify, const Progress& progress,
                                      int threads, const Checked& checked, Findings* findings) const {
  std::vector<const ChunkRef*> considered;
  std::set<std::string, std::less<>> taken;
  for (const ManifestEntry& entry : entries) {
    for (const ChunkRef& chunk : entry.Chunks) {
      if (!taken.contains(chunk.Sha256)) considered.push_back(&chunk);
    }
    // Added only after the whole entry, so repeats inside one file all count, while those in later
    // files don't: entries A, A, B and then A, C consider A, A, B, C.
    for (const ChunkRef& chunk : entry.Chunks) taken.insert(chunk.Sha256);
  }

  const auto alreadyChecked = [&](const ChunkRef& chunk) {
    // One location accepted by the caller's predicate is enough. The predicate must answer the
    // same throughout the call, because `located` is filled by it and walked again with it below.
    const std::vector<Location>* locations = LocationsOf(chunk.Sha256);
    return checked && locations != nullptr && std::any_of(locations->begin(), locations->end(), checked);
  };

  std::int64_t total = 0;
  std::vector<const ChunkRef*> located;  // the chunks to read back
  for (const ChunkRef* chunk : considered) {
    if (LocationsOf(chunk->Sha256) == nullptr) continue;
    if (verify) total += chunk->Size;
    if (!alreadyChecked(*chunk)) located.push_back(chunk);
  }

  const auto lookFor = [&](const ChunkRef& chunk) {
    if (findings != nullptr) {
      // A noted result is used without reading the file again, and that includes a noted absence.
      if (const std::optional<std::optional<Location>> found = findings->Of(chunk.Sha256)) return found->has_value();
    }
    const std::optional<Location> at = HeldAt(chunk.Sha256, chunk.Size);
    if (findings != nullptr) findings->Note(chunk.Sha256, at);
    return at.has_value();
  };

  // Read-backs may run on several threads; their results are taken, and reported, in order.
  std::mutex mutex;
  std::condition_variable changed;
  // -1 is pending, 0 not held, 1 held.
  std::vector<signed char> held(located.size(), -1);
  std::size_t next = 0;
  const auto work = [&](std::stop_token own) {
    while (!own.stop_requested()) {
      std::size_t index;
      {
        std::lock_guard lock(mutex);
        if (next == located.size()) return;
        index = next++;
      }
      bool ok = false;  // a chunk that can't be checked is fetched
      base::RunReportingFaults("ChunkIndex.BytesToFetch", [&] { ok = lookFor(*located[index]); });
      // A result is stored even after a failed lookup; otherwise the loop below would wait for it
      // forever.
      std::lock_guard lock(mutex);
      held[index] = ok ? 1 : 0;
      changed.notify_all();
    }
  };
  // Threads start from two on: 4 threads and 3 located chunks give 3 workers, while a single
  // located chunk is checked on the calling thread.
  const std::size_t count = verify ? std::min<std::size_t>(static_cast<std::size_t>(std::max(threads, 1)), located.size()) : 0;
  // Declared after the state the workers use, so it is destroyed first: if `progress` throws, each
  // jthread is asked to stop and joined before the mutex and `held` go.
  std::vector<std::jthread> workers;
  if (count > 1) {
    for (std::size_t i = 0; i < count; ++i) workers.emplace_back(work);
  }

  std::int64_t counted = 0;
  std::int64_t done = 0;
  std::size_t at = 0;
  // With verify, chunks of 100 bytes without a location, 200 held and 300 no longer intact give
  // 100 + 300 = 400 to fetch, and progress reports 200 and then 500 of 500.
  for (const ChunkRef* chunk : considered) {
    if (LocationsOf(chunk->Sha256) == nullptr) {
      counted += chunk->Size;
      continue;
    }
    if (verify && !alreadyChecked(*chunk)) {
      bool ok;
      if (workers.empty()) {
        ok = lookFor(*chunk);
      } else {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return held[at] >= 0; });
        ok = held[at] == 1;
      }
      if (!ok) counted += chunk->Size;
      // Steps in the same order and under the same condition as `located` was filled, so `at`
      // stays on the current chunk's result.
      ++at;
    }
    done += chunk->Size;
    if (progress) progress(done, total);
  }
  return counted;
}

}  // namespace velkorand::launcher::core::updates
