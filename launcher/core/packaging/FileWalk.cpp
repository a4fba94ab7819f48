/*
 * Lists, reads and hashes through file descriptors, with two plain lstat questions beside them.
 * Names and ReadSmall answer none on failure, while FileSha256Hex throws, so a caller that wants a
 * plain yes or no has to catch.
 */
#include "launcher/core/packaging/FileWalk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "launcher/core/base/IoError.h"
#include "launcher/core/base/Sha256.h"
#include "launcher/core/base/UniqueFd.h"

namespace velkorand::launcher::core::packaging {

std::optional<std::vector<std::string>> FileWalk::Names(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  DIR* listing = ::fdopendir(fd);
  if (listing == nullptr) {
    ::close(fd);
    // The stream takes over the descriptor only when fdopendir succeeds; after a failure it is
    // still this method's to close.
    return std::nullopt;
  }
  std::vector<std::string> names;
  // readdir returns null both at the end and on an error, and only errno tells them apart. It is
  // saved before closedir can change it.
  errno = 0;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  const int code = errno;
  ::closedir(listing);
  // A listing that broke off is dropped whole, so a caller can't take part of a folder for all of
  // it.
  if (code != 0) return std::nullopt;
  return names;
}

std::optional<std::string> FileWalk::ReadSmall(const std::string& path, std::size_t limit) {
  base::UniqueFd fd = base::UniqueFd::TryOpen(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (!fd) return std::nullopt;
  struct stat info {};
  // The type is asked of the opened descriptor, so the path can't change to another file between
  // check and read.
  if (::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  std::string text;
  char buffer[256];
  while (text.size() <= limit) {
    const ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  // Reading goes in steps of 256 bytes and may overshoot: with a limit of 10, a long file gives
  // 256 bytes, cut to 11. The one byte over the limit shows that the file was too long.
  if (text.size() > limit + 1) text.resize(limit + 1);
  return text;
}

bool FileWalk::Exists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

bool FileWalk::IsDirectory(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string FileWalk::FileSha256Hex(const std::string& path) {
  // O_NOFOLLOW makes a final link an error instead of hashing its target, and O_NONBLOCK keeps the
  // open from waiting on a FIFO without a writer.
  base::UniqueFd fd = base::UniqueFd::Open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
  base::Sha256 hash;
  std::unique_ptr<char[]> buffer(new char[1 << 16]);
  for (;;) {
    const ssize_t n = ::read(fd.Get(), buffer.get(), 1 << 16);
    if (n < 0) {
      const int code = errno;
      if (code == EINTR) continue;
      throw base::IoError::FromErrno("can't read " + path, code);
    }
    if (n == 0) break;
    hash.Update(std::string_view(buffer.get(), static_cast<std::size_t>(n)));
  }
  return hash.FinishHex();
}

}  // namespace velkorand::launcher::core::packaging
