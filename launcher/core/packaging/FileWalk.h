#pragma once
// Small file-system steps shared by the staging code: reading a short file without blocking on a
// FIFO, listing a folder, and SHA-256 of a file. Blocking; any worker thread.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkorand::launcher::core::packaging {

class FileWalk {
 public:
  // The names in a folder (no "." or ".."), or none when it can't be listed.
  static std::optional<std::vector<std::string>> Names(const std::string& folder);
  // At most `limit` + 1 bytes of a regular file, or none when it is missing, no regular file or unreadable.
  static std::optional<std::string> ReadSmall(const std::string& path, std::size_t limit);
  static bool Exists(const std::string& path);  // without following a final link
  static bool IsDirectory(const std::string& path);  // without following a final link
  // Lower-case hex SHA-256 of a file's bytes.
  static std::string FileSha256Hex(const std::string& path);  // throws base::IoError
};

}  // namespace velkorand::launcher::core::packaging
