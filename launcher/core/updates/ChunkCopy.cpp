/*
 * Checks a byte range of an open file against a hash, appends such a range to another file, and
 * keeps a few source files open meanwhile. The order to keep is ChunkSources::Open, then
 * RangeHolds, then Append on a match, since Append does no hashing itself. Sources are read at
 * explicit offsets, so their own file position neither matters nor moves; the target is written at
 * its current position, which moves on.
 */
#include "launcher/core/updates/ChunkCopy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <span>

#include "launcher/core/base/IoError.h"
#include "launcher/core/base/Sha256.h"
#include "launcher/core/base/UniqueFd.h"

namespace velkorand::launcher::core::updates {
namespace {

// The copy by hand, for kernels and file systems that can't copy between these two files.
void AppendByHand(int from, std::int64_t offset, std::int64_t size, int to, const std::string& name,
                  std::vector<std::uint8_t>& buffer) {
  buffer.resize(ChunkCopy::PieceBytes);
  std::int64_t done = 0;
  while (done < size) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(size - done, ChunkCopy::PieceBytes));
    const ssize_t got = pread(from, buffer.data(), want, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      // Saved first, as building the message may change errno.
      const int code = errno;
      throw base::IoError::FromErrno("can't read the source of " + name, code);
    }
    if (got == 0) throw base::IoError("the source of " + name + " ended early", EIO);
    base::WriteAll(to, buffer.data(), static_cast<std::size_t>(got), name);
    done += got;
  }
}

}  // namespace

bool ChunkCopy::RangeHolds(int fd, std::int64_t offset, std::int64_t size, const std::string& sha256,
                           std::vector<std::uint8_t>& buffer) {
  if (offset < 0 || size < 0) return false;
  buffer.resize(PieceBytes);
  base::Sha256 hasher;
  std::int64_t done = 0;
  // If no read comes back short, 2621440 bytes are hashed in pieces of 1048576, 1048576 and
  // 524288. A size of 0 reads nothing and compares the hash of empty data.
  while (done < size) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(size - done, PieceBytes));
    const ssize_t got = pread(fd, buffer.data(), want, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    hasher.Update(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(got)));
    done += got;
  }
  return hasher.FinishHex() == sha256;
}

void ChunkCopy::Append(int from, std::int64_t offset, std::int64_t size, int to, const std::string& name,
                       std::vector<std::uint8_t>& buffer) {
#if defined(__linux__)
  loff_t at = offset;
  std::int64_t done = 0;
  while (done < size) {
    // The kernel advances `at` and leaves the source's own position alone; the null makes it write
    // at the target's position and advance that. It may copy less than asked, hence the loop.
    const ssize_t copied = copy_file_range(from, &at, to, nullptr, static_cast<std::size_t>(size - done), 0);
    if (copied < 0 && errno == EINTR) continue;
    if (copied < 0) {
      const int code = errno;
      // Nothing was copied by the failing call, so the rest goes by hand from where it stopped.
      if (code == EXDEV || code == EINVAL || code == ENOSYS || code == EOPNOTSUPP || code == EBADF ||
          code == ETXTBSY) {
        // If 60 of 100 bytes were copied, the remaining 40 are read from offset + 60.
        AppendByHand(from, offset + done, size - done, to, name, buffer);
        return;
      }
      throw base::IoError::FromErrno("can't write " + name, code);
    }
    if (copied == 0) throw base::IoError("the source of " + name + " ended early", EIO);
    done += copied;
  }
#else
  AppendByHand(from, offset, size, to, name, buffer);
#endif
}

int ChunkSources::Open(const std::string& path) {
  for (auto it = open_.begin(); it != open_.end(); ++it) {
    if (it->first != path) continue;
    // Moves the hit to the back, which keeps the least recently used file in front.
    std::rotate(it, it + 1, open_.end());
    return open_.back().second.Get();
  }
  // Not waited on when a FIFO stands there; a folder or anything but a file is no source.
  base::UniqueFd fd = base::UniqueFd::TryOpen(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  struct stat status {};
  if (!fd || fstat(fd.Get(), &status) != 0 || !S_ISREG(status.st_mode)) return -1;
  // Drops the least recently used file, so a descriptor handed out earlier must not be kept across
  // calls of Open.
  if (open_.size() == MostOpen) open_.erase(open_.begin());
  open_.emplace_back(path, std::move(fd));
  return open_.back().second.Get();
}

}  // namespace velkorand::launcher::core::updates
