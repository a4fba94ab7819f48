#include "launcher/core/updates/ChunkIndex.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>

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

}  // namespace

void ChunkIndex::AddInstalled(const std::string& folder, const std::vector<ManifestEntry>& entries) {
  for (const ManifestEntry& entry : entries) {
    if (entry.IsSymlink()) continue;
    const std::string path = folder + "/" + entry.Path;
    std::int64_t offset = 0;
    for (const ChunkRef& chunk : entry.Chunks) {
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
    if (bytes && Chunks::HashMatches(*bytes, bytes->size(), sha256)) return bytes;
  }
  return std::nullopt;
}

std::int64_t ChunkIndex::BytesToFetch(const std::vector<ManifestEntry>& entries, bool verify,
                                      const Progress& progress) const {
  std::vector<const ChunkRef*> considered;
  std::set<std::string, std::less<>> taken;
  for (const ManifestEntry& entry : entries) {
    for (const ChunkRef& chunk : entry.Chunks) {
      if (!taken.contains(chunk.Sha256)) considered.push_back(&chunk);
    }
    for (const ChunkRef& chunk : entry.Chunks) taken.insert(chunk.Sha256);
  }

  std::int64_t total = 0;
  if (verify) {
    for (const ChunkRef* chunk : considered) {
      if (LocationsOf(chunk->Sha256) != nullptr) total += chunk->Size;
    }
  }
  std::int64_t counted = 0;
  std::int64_t done = 0;
  for (const ChunkRef* chunk : considered) {
    const bool located = LocationsOf(chunk->Sha256) != nullptr;
    if (!located) {
      counted += chunk->Size;
      continue;
    }
    if (verify && !TryRead(chunk->Sha256, chunk->Size)) counted += chunk->Size;
    done += chunk->Size;
    if (progress) progress(done, total);
  }
  return counted;
}

}  // namespace velkorand::launcher::core::updates
