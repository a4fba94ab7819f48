#include "launcher/core/updates/VersionFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>

#include "launcher/core/base/Sha256.h"
#include "launcher/core/base/UniqueFd.h"

namespace velkorand::launcher::core::updates {
namespace {

namespace fs = std::filesystem;

bool SameFile(const ManifestEntry& a, const ManifestEntry& b) {
  return a.Size == b.Size && a.Sha256 == b.Sha256 && a.Exec == b.Exec && a.SymlinkTarget == b.SymlinkTarget;
}

bool HoldsLink(const std::string& path, const std::string& target) {
  struct stat status {};
  if (lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return false;
  std::error_code error;
  const fs::path found = fs::read_symlink(path, error);
  return !error && found.string() == target;
}

bool HoldsFile(const std::string& path, const ManifestEntry& entry, const VersionFiles::Progress& progress) {
  // Not through a link, and never waiting on a FIFO that stands where the file should be.
  const base::UniqueFd fd = base::UniqueFd::TryOpen(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  if (!fd) return false;
  struct stat status {};
  if (fstat(fd.Get(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
  if (status.st_size != entry.Size) return false;
  if (((status.st_mode & S_IXUSR) != 0) != entry.Exec) return false;

  const std::size_t readSize = static_cast<std::size_t>(std::min(std::max<std::int64_t>(entry.Size, 1), VersionFiles::ReadSize));
  std::vector<std::uint8_t> buffer(readSize);
  base::Sha256 hasher;
  std::int64_t hashed = 0;
  while (true) {
    const ssize_t got = read(fd.Get(), buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;
    hasher.Update(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(got)));
    hashed += got;
    if (progress) progress(hashed);
  }
  return hashed == entry.Size && hasher.FinishHex() == entry.Sha256;
}

}  // namespace

bool VersionFiles::Same(const std::vector<ManifestEntry>& a, const std::vector<ManifestEntry>& b) {
  if (a.size() != b.size()) return false;
  std::multimap<std::string_view, const ManifestEntry*> byPath;
  for (const ManifestEntry& entry : a) byPath.emplace(entry.Path, &entry);
  return std::all_of(b.begin(), b.end(), [&](const ManifestEntry& wanted) {
    const auto [first, last] = byPath.equal_range(wanted.Path);
    return std::any_of(first, last, [&](const auto& found) { return SameFile(*found.second, wanted); });
  });
}

bool VersionFiles::Holds(const std::string& folder, const ManifestEntry& entry, const Progress& progress) {
  const std::string path = folder + "/" + entry.Path;
  if (entry.IsSymlink()) return HoldsLink(path, *entry.SymlinkTarget);
  return HoldsFile(path, entry, progress);
}

std::vector<std::string> VersionFiles::Damaged(const std::string& folder, const std::vector<ManifestEntry>& entries) {
  std::vector<std::string> damaged;
  for (const ManifestEntry& entry : entries) {
    if (!Holds(folder, entry)) damaged.push_back(entry.Path);
  }
  return damaged;
}

}  // namespace velkorand::launcher::core::updates
