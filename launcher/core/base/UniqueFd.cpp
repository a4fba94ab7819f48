/*
 * Opens, replaces and writes to descriptors through the raw system calls, retrying open and write
 * when a signal interrupts them and turning failures into IoError, except in TryOpen.
 */
#include "launcher/core/base/UniqueFd.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include "launcher/core/base/IoError.h"

namespace velkorand::launcher::core::base {

UniqueFd UniqueFd::TryOpen(const std::string& path, int flags, mode_t mode) noexcept {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return UniqueFd(fd);
}

UniqueFd UniqueFd::Open(const std::string& path, int flags, mode_t mode) {
  UniqueFd fd = TryOpen(path, flags, mode);
  if (!fd) {
    // Saved first, as formatting the message may change errno.
    const int code = errno;
    throw IoError(fmt::format("can't open {} (errno {})", path, code), code);
  }
  return fd;
}

void UniqueFd::Reset(int fd) noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

void WriteAll(int fd, const void* data, std::size_t size, const std::string& what) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, bytes, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int code = errno;
      throw IoError::FromErrno("can't write " + what, code);
    }
    // A short write moves on by what was taken: 4 of 10 bytes leaves 6 for the next round.
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
}

}  // namespace velkorand::launcher::core::base
