#pragma once
// The SHA-256 checks of content chunks: a downloaded blob and a chunk read back from disk are
// trusted only when their bytes hash to the name they were asked for. Pure functions; a Hasher is
// one thread's at a time, the rest is safe from any thread.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace velkorand::launcher::core::updates {

class Chunks {
 public:
  // Whether the lower-case hex SHA-256 of the first `length` bytes is exactly `sha256`; false when
  // `length` is past the end of `bytes`.
  static bool HashMatches(std::span<const std::uint8_t> bytes, std::size_t length, std::string_view sha256);

  // The lower-case hex SHA-256 of `bytes`.
  static std::string Sha256Hex(std::span<const std::uint8_t> bytes);

  // SHA-256 over bytes that arrive in pieces (a file hashed read by read).
  class Hasher {
   public:
    Hasher();
    ~Hasher();
    Hasher(const Hasher&) = delete;
    Hasher& operator=(const Hasher&) = delete;
    void Update(std::span<const std::uint8_t> bytes);
    // The lower-case hex digest of everything given so far; the hasher is spent afterwards.
    std::string HexDigest();

   private:
    struct Context;
    std::unique_ptr<Context> context_;
  };
};

}  // namespace velkorand::launcher::core::updates
