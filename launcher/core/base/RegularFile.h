#pragma once
// Reads a whole file that must be a regular file, for the owned files read at start-up
// (settings.json, manifest-sequence.json). The open never blocks, so a FIFO or a device left in
// the file's place can't hang the reader; anything but a regular file is refused unread.
// Stateless; any thread may call (blocking disk I/O, not on the UI thread).
#include <string>

namespace velkorand::launcher::core::base {

class RegularFile {
 public:
  // The file's bytes. Throws base::IoError: "can't read <path>: <system text> (errno N)" with
  // that errno (ENOENT or ENOTDIR when the file or its folder is missing, EISDIR for a folder),
  // or "<path> is not a regular file" with EINVAL for any other kind of file.
  static std::string Read(const std::string& path);
};

}  // namespace velkorand::launcher::core::base
