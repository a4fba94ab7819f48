/*
 * Opens a path, checks what was opened and only then reads it. The check looks at the descriptor
 * and not at the path, so the file that was checked is the one read, even if the path is replaced
 * meanwhile.
 */
#include "launcher/core/base/RegularFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "launcher/core/base/IoError.h"
#include "launcher/core/base/UniqueFd.h"

namespace velkorand::launcher::core::base {

std::string RegularFile::Read(const std::string& path) {
  UniqueFd fd = UniqueFd::TryOpen(path, O_RDONLY | O_NONBLOCK);
  if (!fd) {
    const int code = errno;
    throw IoError::FromErrno("can't read " + path, code);
  }
  struct stat info {};
  if (::fstat(fd.Get(), &info) != 0) {
    const int code = errno;
    throw IoError::FromErrno("can't read " + path, code);
  }
  // A folder can be opened for reading, so it has to be refused here.
  if (S_ISDIR(info.st_mode)) throw IoError::FromErrno("can't read " + path, EISDIR);
  if (!S_ISREG(info.st_mode)) throw IoError(path + " is not a regular file", EINVAL);

  std::string bytes;
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
    if (n < 0) {
      const int code = errno;
      if (code == EINTR) continue;
      throw IoError::FromErrno("can't read " + path, code);
    }
    // The end is where read answers 0, not the size fstat gave.
    if (n == 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace velkorand::launcher::core::base
