#pragma once
// The key the account stand-in signs its tokens with and the downloads stand-in checks them with:
// 32 random bytes kept as hexadecimal in a file readable by the owner only. Whichever service
// starts first makes it; a key file that exists is used as it is, so a run's services agree
// without either handing the other a secret on a command line. Safe from any thread.
#include <cstdint>
#include <filesystem>
#include <vector>

namespace velkorand::tools {

class SharedKey {
 public:
  static constexpr std::size_t Bytes = 32;

  // Reads the key at `path`, or makes it there when there is none. Throws std::runtime_error
  // (or base::IoError) when the file can't be read, written or holds no key.
  static std::vector<std::uint8_t> LoadOrCreate(const std::filesystem::path& path);
  // Fresh random bytes from the system's secure source.
  static std::vector<std::uint8_t> Random(std::size_t count);
};

}  // namespace velkorand::tools
