#pragma once
// Decoding a downloaded blob: gzip (RFC 1952, members may follow one another) inflated into exactly
// its chunk's size and checked against its SHA-256. The compressed side is bounded by the chunk's
// size, and no more than one byte past the chunk is ever inflated, so a small body that would
// inflate far past its chunk costs nothing. Pure functions, safe from any thread.
#include <cstdint>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "launcher/core/base/ByteStream.h"

namespace velkorand::launcher::core::updates {

class Blob {
 public:
  // The most compressed bytes a chunk of `size` bytes may take: size + size / 64 + 4096.
  static std::int64_t CompressedBound(std::int64_t size) { return size + size / 64 + 4096; }

  // The chunk's bytes, or ChunkRefusedException (corrupt only when the SHA-256 differs).
  static std::vector<std::uint8_t> Decode(base::ByteStream& gzip, const std::string& sha256, std::int32_t size);
  static std::vector<std::uint8_t> Decode(std::span<const std::uint8_t> gzip, const std::string& sha256,
                                          std::int32_t size);

  // Bytes in memory read as a stream.
  class SpanStream final : public base::ByteStream {
   public:
    explicit SpanStream(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::size_t Read(std::span<std::uint8_t> buffer, std::stop_token stop) override;
    void Write(std::span<const std::uint8_t> data, std::stop_token stop) override;
    void Flush(std::stop_token) override {}

   private:
    std::span<const std::uint8_t> bytes_;
  };
};

}  // namespace velkorand::launcher::core::updates
