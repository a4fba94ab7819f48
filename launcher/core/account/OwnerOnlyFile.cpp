#include "launcher/core/account/OwnerOnlyFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "launcher/core/base/IoError.h"
#include "launcher/core/base/UniqueFd.h"

namespace velkorand::launcher::core::account {

namespace {

// Problems are named by the error's type, as the screens show them next to the saved file.
constexpr const char* ProblemName = "IoError";

}  // namespace

std::string OwnerOnlyFile::RestrictOpen(int fd) { return fchmod(fd, S_IRUSR | S_IWUSR) == 0 ? "" : ProblemName; }

std::string OwnerOnlyFile::Restrict(const std::string& path) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  if (error) return ProblemName;
  return fchmodat(AT_FDCWD, absolute.c_str(), S_IRUSR | S_IWUSR, AT_SYMLINK_NOFOLLOW) == 0 ? "" : ProblemName;
}

std::string OwnerOnlyFile::Write(const std::string& path, std::span<const std::uint8_t> bytes) {
  return Write(path, bytes, &RestrictOpen);
}

std::string OwnerOnlyFile::Write(const std::string& path, std::span<const std::uint8_t> bytes,
                                 const RestrictStep& restrict) {
  // Created here: 0600 from the start. Already there: narrowed before any new content goes in.
  base::UniqueFd fd = base::UniqueFd::TryOpen(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, S_IRUSR | S_IWUSR);
  std::string before;
  if (!fd) {
    if (const int code = errno; code != EEXIST) throw base::IoError::FromErrno("can't create " + path, code);
    fd = base::UniqueFd::TryOpen(path, O_WRONLY | O_NOFOLLOW);
    if (!fd) {
      // A file its owner made read-only (saved codes often are) is narrowed by path before it is
      // opened, as it is the user's to replace; a link at the path is still refused. The open's
      // own error is the one reported, not that of a narrowing that failed.
      int code = errno;
      if (code == EACCES && Restrict(path).empty()) {
        fd = base::UniqueFd::TryOpen(path, O_WRONLY | O_NOFOLLOW);
        if (!fd) code = errno;
      }
      if (!fd) throw base::IoError::FromErrno("can't open " + path, code);
    }
    before = restrict(fd.Get());
    if (ftruncate(fd.Get(), 0) != 0) {
      const int code = errno;
      throw base::IoError::FromErrno("can't truncate " + path, code);
    }
  }
  base::WriteAll(fd.Get(), bytes.data(), bytes.size(), path);
  std::string after = restrict(fd.Get());
  return before.empty() ? after : before;
}

}  // namespace velkorand::launcher::core::account
