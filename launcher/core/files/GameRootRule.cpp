#include "launcher/core/files/GameRootRule.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "launcher/core/base/UniqueFd.h"

namespace velkorand::launcher::core::files {
namespace {

using Identity = std::pair<dev_t, ino_t>;

std::optional<Identity> IdentityOf(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::nullopt;
  return Identity{info.st_dev, info.st_ino};
}

std::optional<Identity> IdentityAt(int folder, const char* name) {
  const base::UniqueFd fd(::openat(folder, name, O_PATH | O_CLOEXEC));
  return fd ? IdentityOf(fd.Get()) : std::nullopt;
}

// The home folder, each folder the kernel reaches above it through "..", each folder its text
// names on the way down, and "/". Both walks count: a home reached through a link has two
// lines of ancestors, and deleting any of them takes the home folder along.
std::vector<Identity> HomeAndAbove(const std::string& home) {
  std::vector<Identity> found;
  if (const std::optional<Identity> top = IdentityAt(AT_FDCWD, "/")) found.push_back(*top);
  std::string prefix;
  std::string_view rest = home;
  while (!rest.empty()) {
    const std::size_t cut = rest.find('/');
    const std::string_view part = rest.substr(0, cut);
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
    if (part.empty()) continue;
    prefix += '/';
    prefix += part;
    if (const std::optional<Identity> step = IdentityAt(AT_FDCWD, prefix.c_str())) found.push_back(*step);
  }
  base::UniqueFd current(::open(home.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  for (int depth = 0; current && depth < 4096; ++depth) {
    const std::optional<Identity> here = IdentityOf(current.Get());
    if (!here) break;
    found.push_back(*here);
    base::UniqueFd parent(::openat(current.Get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!parent || IdentityOf(parent.Get()) == here) break;
    current = std::move(parent);
  }
  return found;
}

bool HasDotPart(std::string_view path) {
  while (!path.empty()) {
    const std::size_t cut = path.find('/');
    const std::string_view part = path.substr(0, cut);
    if (part == "." || part == "..") return true;
    path = cut == std::string_view::npos ? std::string_view() : path.substr(cut + 1);
  }
  return false;
}

}  // namespace

bool GameRootRule::IsHomeOrAbove(int fd, const std::string& home) {
  const std::optional<Identity> root = IdentityOf(fd);
  if (!root) return true;
  for (const Identity& other : HomeAndAbove(home)) {
    if (other == *root) return true;
  }
  return false;
}

std::optional<std::string> GameRootRule::Refusal(const std::string& root, const std::string& home) {
  if (root.empty()) return "it is empty";
  if (!root.starts_with('/')) return "it isn't an absolute path";
  if (!home.starts_with('/')) return "the home folder isn't known";
  const base::UniqueFd fd(::open(root.c_str(), O_PATH | O_CLOEXEC));
  if (!fd) {
    const int code = errno;
    // A folder still to be made is new, so it can't be the home folder or above it, unless
    // ".." would climb back out of what is made.
    if (code == ENOENT) {
      if (!HasDotPart(root)) return std::nullopt;
      return std::string("it isn't made yet and its path goes through \".\" or \"..\"");
    }
    return "it can't be opened (" + std::string(std::strerror(code)) + ")";
  }
  if (IsHomeOrAbove(fd.Get(), home)) return "it is the root folder, the home folder or a folder above it";
  return std::nullopt;
}

GameRootChoice GameRootRule::Choose(const std::optional<std::string>& setting, const std::string& defaultRoot,
                                    const std::string& home) {
  if (!setting) return {defaultRoot, std::nullopt};
  if (const std::optional<std::string> why = Refusal(*setting, home)) {
    return {defaultRoot, "[LAUNCHER] dataRoot \"" + *setting + "\" in settings.json isn't used because " + *why +
                             "; the game data root is " + defaultRoot};
  }
  return {*setting, std::nullopt};
}

}  // namespace velkorand::launcher::core::files
