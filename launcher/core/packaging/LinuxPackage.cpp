#include "launcher/core/packaging/LinuxPackage.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace velkorand::launcher::core::packaging {

namespace {

// Bounds a chain of links, as the kernel does, so a loop can't spin forever.
constexpr int MaxLinks = 40;

std::string Resolve(std::string path, int depth) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path == "/") return path;
  const std::size_t cut = path.find_last_of('/');
  const std::string parent = cut == 0 ? "/" : Resolve(path.substr(0, cut), depth);
  const std::string last = path.substr(cut + 1);
  // The parent is resolved, so ".." here is its real parent: comparing the answer as a prefix of the
  // kernel's canonical paths fails unless no "." or ".." survives.
  if (last.empty() || last == ".") return parent;
  if (last == "..") {
    const std::size_t up = parent.find_last_of('/');
    return up == 0 || up == std::string::npos ? "/" : parent.substr(0, up);
  }
  std::string joined = (parent == "/" ? "" : parent) + "/" + last;
  struct stat info {};
  if (depth < MaxLinks && ::lstat(joined.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
    std::error_code error;
    std::filesystem::path target = std::filesystem::read_symlink(joined, error);
    if (error) return joined;
    if (target.is_relative()) target = std::filesystem::path(parent) / target;
    return Resolve(target.string(), depth + 1);
  }
  return joined;
}

}  // namespace

std::string LinuxPackage::RealPath(const std::string& path) {
  std::error_code error;
  std::string absolute = std::filesystem::absolute(path, error).string();
  if (error) absolute = path;
  return Resolve(absolute, 0);
}

}  // namespace velkorand::launcher::core::packaging
