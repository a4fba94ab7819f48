#include "launcher/core/updates/Staging.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <exception>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include "launcher/core/base/IoError.h"
#include "launcher/core/base/UniqueFd.h"
#include "launcher/core/files/Durable.h"
#include "launcher/core/updates/GameRoot.h"

namespace velkorand::launcher::core::updates {
namespace {

namespace fs = std::filesystem;

struct Child {
  std::string name;
  bool realFolder = false;
};

// The entries directly in a folder, typed without following links.
std::vector<Child> ChildrenOf(const std::string& folder) {
  DIR* listing = opendir(folder.c_str());
  if (listing == nullptr) {
    const int code = errno;
    throw base::IoError::FromErrno("can't list " + folder, code);
  }
  std::vector<Child> children;
  while (const dirent* entry = readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat status {};
    const bool folderHere = fstatat(dirfd(listing), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                            S_ISDIR(status.st_mode);
    children.push_back({std::string(name), folderHere});
  }
  closedir(listing);
  return children;
}

void Tidy(const std::string& folder, const std::string& relative, const std::set<std::string>& files,
          const std::set<std::string>& folders) {
  for (const Child& child : ChildrenOf(folder)) {
    const std::string name = relative.empty() ? child.name : relative + "/" + child.name;
    const std::string path = folder + "/" + child.name;
    if (child.realFolder) {
      if (folders.contains(name)) {
        Tidy(path, name, files, folders);
      } else {
        GameRoot::TryDelete(path);
      }
    } else if (!files.contains(name)) {
      GameRoot::TryDelete(path);
    }
  }
}

std::optional<std::string> LinkTarget(const std::string& path) {
  struct stat status {};
  if (lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return std::nullopt;
  std::error_code error;
  const fs::path target = fs::read_symlink(path, error);
  if (error) return std::nullopt;
  return target.string();
}

}  // namespace

void Staging::RemoveStrays(const std::string& folder, const std::vector<ManifestEntry>& entries) {
  std::set<std::string> files;
  std::set<std::string> folders;
  for (const ManifestEntry& entry : entries) {
    files.insert(entry.Path);
    for (std::size_t slash = entry.Path.find('/'); slash != std::string::npos; slash = entry.Path.find('/', slash + 1)) {
      folders.insert(entry.Path.substr(0, slash));
    }
  }
  Tidy(folder, "", files, folders);
}

void Staging::Link(const std::string& folder, const ManifestEntry& link) {
  const std::string path = folder + "/" + link.Path;
  const std::string target = link.SymlinkTarget.value_or("");
  std::error_code error;
  fs::create_directories(fs::path(path).parent_path(), error);
  if (error) throw base::IoError("can't create the folder of " + path + ": " + error.message(), error.value());
  if (LinkTarget(path) == target) return;
  GameRoot::TryDelete(path);
  if (symlink(target.c_str(), path.c_str()) != 0) {
    const int code = errno;
    throw base::IoError::FromErrno("can't create the link " + path, code);
  }
}

namespace {

// The regular files of the tree, found without following links.
void CollectFiles(const std::string& folder, std::vector<std::string>& files) {
  DIR* listing = opendir(folder.c_str());
  if (listing == nullptr) {
    const int code = errno;
    throw base::IoError::FromErrno("can't list " + folder, code);
  }
  std::vector<std::string> folders;
  while (const dirent* entry = readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat status {};
    if (fstatat(dirfd(listing), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(status.st_mode)) folders.push_back(folder + "/" + std::string(name));
    if (S_ISREG(status.st_mode)) files.push_back(folder + "/" + std::string(name));
  }
  closedir(listing);
  for (const std::string& child : folders) CollectFiles(child, files);
}

// Forces one file to the disk; its descriptor is opened for reading only, which is enough for
// fsync, and never through a link.
void FlushOne(const std::string& path) {
  const base::UniqueFd fd = base::UniqueFd::Open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  files::Durable::FlushFile(fd.Get(), path);
}

}  // namespace

void Staging::FlushTree(const std::string& folder, int threads) {
  std::vector<std::string> files;
  CollectFiles(folder, files);
  std::atomic<std::size_t> next{0};
  std::mutex mutex;
  std::exception_ptr first;
  const auto work = [&] {
    while (true) {
      const std::size_t index = next.fetch_add(1);
      if (index >= files.size()) return;
      try {
        FlushOne(files[index]);
      } catch (...) {
        std::lock_guard lock(mutex);
        if (!first) first = std::current_exception();
        next.store(files.size());
      }
    }
  };
  {
    const std::size_t count = std::clamp<std::size_t>(static_cast<std::size_t>(std::max(threads, 1)), 1,
                                                      std::max<std::size_t>(files.size(), 1));
    std::vector<std::jthread> workers;
    for (std::size_t i = 1; i < count; ++i) workers.emplace_back(work);
    work();
  }
  if (first) std::rethrow_exception(first);
  FlushDirectories(folder);
}

void Staging::FlushDirectories(const std::string& folder) {
  for (const Child& child : ChildrenOf(folder)) {
    if (child.realFolder) FlushDirectories(folder + "/" + child.name);
  }
  files::Durable::FlushDirectory(folder);
}

}  // namespace velkorand::launcher::core::updates
