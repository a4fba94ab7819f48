#pragma once
// Owns one file descriptor and closes it when it goes away. Every descriptor the launcher opens is
// close-on-exec, so the game and other children never inherit a lock, a log or a socket.
// Not shared between threads; moving hands ownership over.
#include <string>
#include <sys/types.h>
#include <utility>

namespace velkorand::launcher::core::base {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) noexcept : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { Reset(); }

  // open(2) with O_CLOEXEC added; throws IoError "can't open <path> (errno N)" on failure.
  static UniqueFd Open(const std::string& path, int flags, mode_t mode = 0);
  // The same, answering an empty UniqueFd and leaving errno set on failure.
  static UniqueFd TryOpen(const std::string& path, int flags, mode_t mode = 0) noexcept;

  int Get() const noexcept { return fd_; }
  explicit operator bool() const noexcept { return fd_ >= 0; }
  int Release() noexcept { return std::exchange(fd_, -1); }
  void Reset(int fd = -1) noexcept;

 private:
  int fd_ = -1;
};

// Writes the whole buffer, retrying short writes and EINTR; throws IoError
// "can't write <what>: <system text> (errno N)".
void WriteAll(int fd, const void* data, std::size_t size, const std::string& what);

}  // namespace velkorand::launcher::core::base
