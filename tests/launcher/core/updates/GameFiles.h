#pragma once
// Release entries that describe real files, and the files themselves laid out in a test folder.
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/core/base/Sha256.h"
#include "launcher/core/updates/Manifest.h"
#include "tests/support/TempHome.h"

namespace velkorand::launcher::core::updates::testing {

inline std::string Sha(std::string_view bytes) { return base::Sha256::Hex(bytes); }

// A regular entry of `content`, cut into chunks of `chunkSize` bytes (one chunk when 0).
inline ManifestEntry FileEntry(const std::string& path, std::string_view content, bool exec = false,
                               std::size_t chunkSize = 0) {
  ManifestEntry entry;
  entry.Path = path;
  entry.Size = static_cast<std::int64_t>(content.size());
  entry.Sha256 = Sha(content);
  entry.Exec = exec;
  if (chunkSize == 0) chunkSize = std::max<std::size_t>(content.size(), 1);
  for (std::size_t at = 0; at < content.size(); at += chunkSize) {
    const std::string_view part = content.substr(at, chunkSize);
    entry.Chunks.push_back({Sha(part), static_cast<std::int32_t>(part.size())});
  }
  return entry;
}

// A regular entry made of the given chunks, in order.
inline ManifestEntry ChunkedEntry(const std::string& path, const std::vector<std::string>& chunks) {
  std::string content;
  for (const std::string& chunk : chunks) content += chunk;
  ManifestEntry entry = FileEntry(path, content);
  entry.Chunks.clear();
  for (const std::string& chunk : chunks) entry.Chunks.push_back({Sha(chunk), static_cast<std::int32_t>(chunk.size())});
  return entry;
}

inline ManifestEntry LinkEntry(const std::string& path, const std::string& target) {
  ManifestEntry entry;
  entry.Path = path;
  entry.SymlinkTarget = target;
  return entry;
}

// Writes the file of an entry with its mode (0755 when executable, else 0644).
inline void Lay(const std::filesystem::path& folder, const ManifestEntry& entry, std::string_view content) {
  const std::filesystem::path path = folder / entry.Path;
  tests::WriteFile(path, content);
  ::chmod(path.c_str(), entry.Exec ? 0755 : 0644);
}

}  // namespace velkorand::launcher::core::updates::testing
