#pragma once
// Writes files that only their owner may read (0600), such as recovery codes saved where the user
// chose. The permissions are set on the open descriptor, never by path after opening, so a file
// swapped in between can't receive the content; a symbolic link at the path is refused.
// Stateless; any thread may call (blocking I/O, not on the UI thread).
#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace velkorand::launcher::core::account {

class OwnerOnlyFile {
 public:
  // Narrows an open file to 0600; answers an empty text, else the problem.
  using RestrictStep = std::function<std::string(int fd)>;

  // Writes the whole file (not atomically: straight into the target). Answers an empty text on
  // success, else the first permission problem; the content is written all the same. Failures to
  // open or write throw base::IoError.
  static std::string Write(const std::string& path, std::span<const std::uint8_t> bytes);
  static std::string Write(const std::string& path, std::span<const std::uint8_t> bytes, const RestrictStep& restrict);

  // Sets the permission bits of the file at the path (not through a link) to 0600.
  static std::string Restrict(const std::string& path);
  // The same for an open file.
  static std::string RestrictOpen(int fd);
};

}  // namespace velkorand::launcher::core::account
