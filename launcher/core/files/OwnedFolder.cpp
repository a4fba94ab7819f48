#include "launcher/core/files/OwnedFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "launcher/core/base/IoError.h"
#include "launcher/core/base/UniqueFd.h"
#include "launcher/core/files/Dir.h"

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
  try {
    (void)Dir::MakeRoot(path, mode);
  } catch (const base::IoError& error) {
    throw base::IoError::FromErrno("can't create " + path, error.Code());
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
