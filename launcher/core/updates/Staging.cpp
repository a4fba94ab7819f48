/*
 * Cleans, links and flushes a folder tree through open directory handles, so a path swapped for a
 * link isn't walked into. The forms that take a path only open the root and pass it on.
 * RemoveStrays turns the entries into a set of files and a set of their ancestor folders, which
 * Tidy compares with what is on disk. FlushTree first collects the whole tree, then lets threads
 * claim files from a shared counter, and flushes folders last.
 */
#include "launcher/core/updates/Staging.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <exception>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "launcher/core/base/Cancelled.h"
#include "launcher/core/base/IoError.h"
#include "launcher/core/base/UniqueFd.h"
#include "launcher/core/files/Durable.h"

namespace velkorand::launcher::core::updates {
namespace {

// The type on disk picks the set to look in. A real folder must be in folders and anything else in
// files, so a wanted path of the wrong type is removed as well.
void Tidy(const files::Dir& folder, const std::string& relative, const std::set<std::string>& files,
          const std::set<std::string>& folders) {
  for (const std::string& child : folder.List()) {
    const std::string name = relative.empty() ? child : relative + "/" + child;
    if (folder.IsRealFolder(child)) {
      if (folders.contains(name)) {
        Tidy(folder.OpenChild(child), name, files, folders);
      } else {
        folder.Remove(child);
      }
    } else if (!files.contains(name)) {
      folder.Remove(child);
    }
  }
}

}  // namespace

void Staging::RemoveStrays(const std::string& folder, const std::vector<ManifestEntry>& entries) {
  RemoveStrays(files::Dir::OpenRootNoFollow(folder), entries);
}

void Staging::Link(const std::string& folder, const ManifestEntry& link) {
  std::optional<files::Dir> dir = files::Dir::TryOpenRootNoFollow(folder);
  // errno still belongs to the failed open, so nothing may come between. Only a missing folder is
  // created; other failures reach the second open.
  if (!dir && errno == ENOENT) dir = files::Dir::MakeRoot(folder);
  if (!dir) dir = files::Dir::OpenRootNoFollow(folder);  // throws the reason
  Link(*dir, link);
}

void Staging::FlushDirectories(const std::string& folder) { FlushDirectories(files::Dir::OpenRootNoFollow(folder)); }

void Staging::RemoveStrays(const files::Dir& folder, const std::vector<ManifestEntry>& entries) {
  std::set<std::string> files;
  std::set<std::string> folders;
  for (const ManifestEntry& entry : entries) {
    files.insert(entry.Path);
    // Adds each ancestor: a/b/c.txt gives a and a/b. Without them Tidy would delete the folders
    // that hold wanted files.
    for (std::size_t slash = entry.Path.find('/'); slash != std::string::npos; slash = entry.Path.find('/', slash + 1)) {
      folders.insert(entry.Path.substr(0, slash));
    }
  }
  Tidy(folder, "", files, folders);
}

void Staging::Link(const files::Dir& folder, const ManifestEntry& link) {
  const std::string target = link.SymlinkTarget.value_or("");
  const std::size_t slash = link.Path.rfind('/');
  const std::string name = slash == std::string::npos ? link.Path : link.Path.substr(slash + 1);
  const files::Dir parent = slash == std::string::npos ? folder.Duplicate() : folder.MakePath(link.Path.substr(0, slash));
  // A link that is already right is left alone, so repeating the call changes nothing.
  if (parent.ReadLink(name) == target) return;
  // A symbolic link can't be made over an existing name, so whatever stands there goes first.
  parent.Remove(name);
  parent.MakeLink(name, target);
}

namespace {

// A regular file of the tree: its folder (an index into the folders opened) and its name.
struct TreeFile {
  std::size_t folder;
  std::string name;
};

// The folders and regular files of the tree, reached without following a link.
void Collect(files::Dir folder, std::vector<files::Dir>& folders, std::vector<TreeFile>& found) {
  // The index this folder gets when it is pushed below. Subfolders are walked only after that
  // push, or the index would point at one of them.
  const std::size_t here = folders.size();
  std::vector<std::string> children;
  for (const std::string& child : folder.List()) {
    const std::optional<struct stat> status = folder.Stat(child);
    if (!status) continue;
    if (S_ISDIR(status->st_mode)) children.push_back(child);
    if (S_ISREG(status->st_mode)) found.push_back({here, child});
  }
  folders.push_back(std::move(folder));
  // OpenChild yields its own Dir before the recursive call grows the vector, so no reference into
  // it is held while it may reallocate.
  for (const std::string& child : children) Collect(folders[here].OpenChild(child), folders, found);
}

// Forces one file to the disk; a descriptor opened for reading is enough for fsync.
void FlushOne(const files::Dir& folder, const std::string& name) {
  // O_NONBLOCK keeps the open from waiting on a FIFO that has taken the file's place.
  const base::UniqueFd fd = folder.TryOpenFile(name, O_NONBLOCK);
  if (!fd) {
    // Saved first, since building the message may change errno.
    const int code = errno;
    throw base::IoError::FromErrno("can't open " + folder.PathOf(name) + " to flush it", code);
  }
  files::Durable::FlushFile(fd.Get(), folder.PathOf(name));
}

}  // namespace

void Staging::FlushTree(const files::Dir& folder, int threads, std::stop_token stop) {
  std::vector<files::Dir> folders;
  std::vector<TreeFile> found;
  Collect(folder.Duplicate(), folders, found);
  std::atomic<std::size_t> next{0};
  std::mutex mutex;
  std::exception_ptr first;
  std::atomic<bool> stopped{false};
  const auto work = [&] {
    while (true) {
      const std::size_t index = next.fetch_add(1);
      if (index >= found.size()) return;
      if (stop.stop_requested()) {
        stopped.store(true);
        // Moving the counter to the end makes the other threads return at their next claim;
        // flushes under way finish.
        next.store(found.size());
        return;
      }
      try {
        FlushOne(folders[found[index].folder], found[index].name);
      } catch (...) {
        std::lock_guard lock(mutex);
        // Later failures are dropped, so the caller gets one error.
        if (!first) first = std::current_exception();
        next.store(found.size());
      }
    }
  };
  {
    // The calling thread counts as a worker: 8 threads and 3 files give a count of 3, so two are
    // started. A count of zero or less, or an empty tree, still gives one.
    const std::size_t count = std::clamp<std::size_t>(static_cast<std::size_t>(std::max(threads, 1)), 1,
                                                      std::max<std::size_t>(found.size(), 1));
    std::vector<std::jthread> workers;
    for (std::size_t i = 1; i < count; ++i) workers.emplace_back(work);
    work();
  }
  // The block's end has joined the workers, so first is read without the lock. A failure wins over
  // a stop.
  if (first) std::rethrow_exception(first);
  if (stopped.load()) throw base::Cancelled();
  FlushDirectories(folder);
}

// Goes through the children first: for a/b the order is b, a, then the root.
void Staging::FlushDirectories(const files::Dir& folder) {
  for (const std::string& child : folder.List()) {
    if (folder.IsRealFolder(child)) FlushDirectories(folder.OpenChild(child));
  }
  folder.Flush();
}

}  // namespace velkorand::launcher::core::updates
