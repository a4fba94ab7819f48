#pragma once
// Takes a chunk over from an installed file into a file being built without holding it whole in
// memory: the chunk's byte range is hashed where it lies, and only when it matches is it copied, in the kernel (copy_file_range, which shares the extents on file systems that can) or,
// where the kernel can't, by reading and writing. Works on open descriptors only, so it serves
// whichever way the caller opened its folders. Static functions without state; any thread.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "launcher/core/base/UniqueFd.h"

namespace velkorand::launcher::core::updates {

class ChunkCopy {
 public:
  // Reads in pieces of this size, so a chunk (up to 64 MiB) is never held whole.
  static constexpr std::size_t PieceBytes = 1048576;

  // Whether exactly `size` bytes at `offset` of `fd` hash to `sha256`. Never throws for I/O: a
  // range that can't be read doesn't hold. `buffer` is reused between calls.
  static bool RangeHolds(int fd, std::int64_t offset, std::int64_t size, const std::string& sha256,
                         std::vector<std::uint8_t>& buffer);
  // Appends `size` bytes at `offset` of `from` at the current position of `to`. Throws
  // base::IoError naming `name` when writing fails or the source ends early.
  static void Append(int from, std::int64_t offset, std::int64_t size, int to, const std::string& name,
                     std::vector<std::uint8_t>& buffer);
};

// The installed files one writer copies chunks from, each opened once (without following a link,
// and only when it is a regular file) and kept open while the writer goes on, a few at a time.
// One writer's; not for several threads.
class ChunkSources {
 public:
  static constexpr std::size_t MostOpen = 8;

  // The file's descriptor, or -1 when it can't be opened as a regular file.
  int Open(const std::string& path);

 private:
  std::vector<std::pair<std::string, base::UniqueFd>> open_;  // the most recently used last
};

}  // namespace velkorand::launcher::core::updates
