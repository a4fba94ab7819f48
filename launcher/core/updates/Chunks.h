#pragma once
// The SHA-256 checks of content chunks: a downloaded blob and a chunk read back from disk are
// trusted only when their bytes hash to the name they were asked for. Pure functions, safe from
// any thread; the hashing itself is base::Sha256.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace velkorand::launcher::core::updates {

class Chunks {
 public:
  // Whether the lower-case hex SHA-256 of the first `length` bytes is exactly `sha256`; false when
  // `length` is past the end of `bytes`.
  static bool HashMatches(std::span<const std::uint8_t> bytes, std::size_t length, std::string_view sha256);
};

}  // namespace velkorand::launcher::core::updates
