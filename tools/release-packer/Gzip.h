#pragma once
// One gzip member (RFC 1952) of some bytes, made with zlib: the form every chunk of a packed
// release is served in; and its bytes back, to check what was packed. Pure functions, safe from
// any thread.
#include <optional>
#include <string>
#include <string_view>

namespace velkorand::tools {

class Gzip {
 public:
  // `level` 0 (stored) to 9; throws std::runtime_error when zlib fails.
  static std::string Compress(std::string_view bytes, int level = 6);
  // The bytes of one whole gzip member; none for anything else (also trailing bytes).
  static std::optional<std::string> Decompress(std::string_view gzip);
};

}  // namespace velkorand::tools
