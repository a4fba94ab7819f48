#pragma once
// One gzip member (RFC 1952) of some bytes, made with zlib: the form every chunk of a packed
// release is served in. Pure function, safe from any thread.
#include <string>
#include <string_view>

namespace velkorand::tools {

class Gzip {
 public:
  // `level` 0 (stored) to 9; throws std::runtime_error when zlib fails.
  static std::string Compress(std::string_view bytes, int level = 6);
};

}  // namespace velkorand::tools
