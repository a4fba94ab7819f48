#include "launcher/core/files/OwnedFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "launcher/core/base/IoError.h"
#include "launcher/core/base/UniqueFd.h"

namespace velkorand::launcher::core::files {
namespace {

// Sets the mode through a descriptor of the folder itself, so a link put in its place is not
// followed to something else.
int SetMode(const std::string& folder, mode_t mode) {
  const base::UniqueFd fd = base::UniqueFd::TryOpen(folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  if (!fd) return errno;
  return ::fchmod(fd.Get(), mode) == 0 ? 0 : errno;
}

}  // namespace

void OwnedFolder::Make(const std::string& path, mode_t mode) {
  struct stat there {};
  if (::stat(path.c_str(), &there) == 0 && S_ISDIR(there.st_mode)) return;
  // Each prefix that ends where a part ends, top down: "/a", "/a/b", "/a/b/c".
  for (std::size_t end = 1; end <= path.size(); ++end) {
    if (end < path.size() && path[end] != '/') continue;
    if (path[end - 1] == '/') continue;
    const std::string folder = path.substr(0, end);
    if (::mkdir(folder.c_str(), mode) == 0) {
      if (const int code = SetMode(folder, mode); code != 0) {
        throw base::IoError::FromErrno("can't create " + folder, code);
      }
      continue;
    }
    const int code = errno;
    struct stat info {};
    if (code == EEXIST && ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) continue;
    throw base::IoError::FromErrno("can't create " + folder, code == EEXIST ? ENOTDIR : code);
  }
}

void OwnedFolder::MakePrivate(const std::string& path) {
  Make(path, Private);
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) return;
  if ((info.st_mode & 07777) == Private) return;
  if (const int code = SetMode(path, Private); code != 0) {
    throw base::IoError::FromErrno("can't restrict " + path, code);
  }
}

}  // namespace velkorand::launcher::core::files
