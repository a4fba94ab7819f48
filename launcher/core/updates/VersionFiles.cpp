/*
 * Compares release entries with each other and with what is on disk. Holds is the core: it opens
 * the entry's parent without following links, then checks a link's text or a file's metadata and
 * hash. Damaged repeats it for a list of entries, while UnlistedLinks walks the disk instead and
 * so finds links that no entry would lead to. Failures to open or read count as not held or are
 * skipped, not reported as errors.
 */
#include "launcher/core/updates/VersionFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <set>

#include "launcher/core/base/IoError.h"
#include "launcher/core/base/Sha256.h"
#include "launcher/core/base/UniqueFd.h"
#include "launcher/core/files/Dir.h"

namespace velkorand::launcher::core::updates {
namespace {

bool SameFile(const ManifestEntry& a, const ManifestEntry& b) {
  return a.Size == b.Size && a.Sha256 == b.Sha256 && a.Exec == b.Exec && a.SymlinkTarget == b.SymlinkTarget;
}

// Compares the text alone and doesn't resolve it, so a link whose target is missing still holds.
bool HoldsLink(const files::Dir& parent, const std::string& name, const std::string& target) {
  try {
    return parent.ReadLink(name) == target;
  } catch (const std::exception&) {
    return false;
  }
}

bool HoldsFile(const files::Dir& parent, const std::string& name, const ManifestEntry& entry,
               const VersionFiles::Progress& progress) {
  // Not through a link, and never waiting on a FIFO that stands where the file should be.
  const base::UniqueFd fd = parent.TryOpenFile(name, O_RDONLY | O_NONBLOCK);
  if (!fd) return false;
  // Checks the open descriptor, not the name, so the metadata and the bytes hashed come from the
  // same file even if the name is replaced meanwhile.
  struct stat status {};
  if (fstat(fd.Get(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
  // Size and mode come first because they are cheap: a mismatch here saves reading the whole file.
  if (status.st_size != entry.Size) return false;
  if (((status.st_mode & S_IXUSR) != 0) != entry.Exec) return false;

  // A 10-byte file gets a 10-byte buffer and a 3 MiB file gets 1 MiB. The minimum of 1 serves
  // empty files, since a read into an empty buffer returns 0 and would look like the end of the
  // file even if it had grown.
  const std::size_t readSize = static_cast<std::size_t>(std::min(std::max<std::int64_t>(entry.Size, 1), VersionFiles::ReadSize));
  std::vector<std::uint8_t> buffer(readSize);
  base::Sha256 hasher;
  std::int64_t hashed = 0;
  while (true) {
    const ssize_t got = read(fd.Get(), buffer.data(), buffer.size());
    // A signal interrupted the read before any data came; it is tried again and isn't damage.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;
    hasher.Update(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(got)));
    hashed += got;
    if (progress) progress(hashed);
  }
  // The count is compared again because the file may have grown or shrunk since fstat.
  return hashed == entry.Size && hasher.FinishHex() == entry.Sha256;
}

void CollectLinks(const files::Dir& folder, const std::string& relative, const std::set<std::string_view>& listed,
                  std::vector<std::string>& found) {
  for (const std::string& child : folder.TryList()) {
    const std::string name = relative.empty() ? child : relative + "/" + child;
    const std::optional<struct stat> status = folder.Stat(child);
    if (!status) continue;
    if (S_ISLNK(status->st_mode)) {
      // Only link entries are in the set, so a link standing where a regular file is listed is
      // reported too.
      if (!listed.contains(name)) found.push_back(name);
    } else if (S_ISDIR(status->st_mode)) {
      try {
        if (std::optional<files::Dir> inner = folder.TryOpenChild(child)) CollectLinks(*inner, name, listed, found);
      } catch (const base::IoError&) {
        // Swapped for something else while walked: its entries say whether it holds.
      }
    }
  }
}

}  // namespace

std::vector<std::string> VersionFiles::UnlistedLinks(const std::string& folder,
                                                     const std::vector<ManifestEntry>& entries) {
  // The views point into the entries' own strings, so the entries must outlive the walk.
  std::set<std::string_view> listed;
  for (const ManifestEntry& entry : entries) {
    if (entry.IsSymlink()) listed.insert(entry.Path);
  }
  std::vector<std::string> found;
  // A root that can't be opened, or is itself a link, gives an empty list, so an empty result
  // doesn't prove that the folder is there.
  if (std::optional<files::Dir> top = files::Dir::TryOpenRootNoFollow(folder)) CollectLinks(*top, "", listed, found);
  return found;
}

bool VersionFiles::Same(const std::vector<ManifestEntry>& a, const std::vector<ManifestEntry>& b) {
  // Needed because the search below walks only b: with p and q in a and just p in b, it would find
  // everything and miss q.
  if (a.size() != b.size()) return false;
  std::multimap<std::string_view, const ManifestEntry*> byPath;
  for (const ManifestEntry& entry : a) byPath.emplace(entry.Path, &entry);
  return std::all_of(b.begin(), b.end(), [&](const ManifestEntry& wanted) {
    // A path may occur more than once in a, so each entry under it is a candidate.
    const auto [first, last] = byPath.equal_range(wanted.Path);
    return std::any_of(first, last, [&](const auto& found) { return SameFile(*found.second, wanted); });
  });
}

bool VersionFiles::Holds(const std::string& folder, const ManifestEntry& entry, const Progress& progress) {
  // Every folder on the way is opened without following a link: a folder of the release replaced
  // by a link holds nothing, even when the files it leads to are right.
  std::optional<files::Dir> parent;
  try {
    std::optional<files::Dir> top = files::Dir::TryOpenRootNoFollow(folder);
    if (!top) return false;
    const std::size_t slash = entry.Path.rfind('/');
    // For bin/data/x the parent is bin/data and the name is x; a path without a slash uses the
    // root itself.
    parent = slash == std::string::npos ? std::move(top) : top->TryOpenPath(std::string_view(entry.Path).substr(0, slash));
    if (!parent) return false;
    const std::string name = slash == std::string::npos ? entry.Path : entry.Path.substr(slash + 1);
    if (entry.IsSymlink()) return HoldsLink(*parent, name, *entry.SymlinkTarget);
    return HoldsFile(*parent, name, entry, progress);
  } catch (const std::bad_alloc&) {
    // Running out of memory says nothing about the file, so it must not pass for damage.
    throw;
  } catch (const std::exception&) {
    // This also catches a std::exception thrown by progress, so such a callback makes the entry
    // count as not held.
    return false;
  }
}

// Reads each regular file whose size and mode match to its end, so the cost grows with the
// release. Extra files in the folder go unnoticed.
std::vector<std::string> VersionFiles::Damaged(const std::string& folder, const std::vector<ManifestEntry>& entries) {
  std::vector<std::string> damaged;
  for (const ManifestEntry& entry : entries) {
    if (!Holds(folder, entry)) damaged.push_back(entry.Path);
  }
  return damaged;
}

}  // namespace velkorand::launcher::core::updates
