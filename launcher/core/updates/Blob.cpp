/*
 * Turns a gzip body into one chunk's bytes, or throws. Decode pulls the compressed bytes through a
 * BoundedRead, which limits them, into an Inflater, which writes straight into a vector of the
 * chunk's size. It then asks for one byte more to prove that the data ends there, and compares the
 * hash last. The span overload wraps memory in a SpanStream and takes the same path, so both apply
 * the same checks.
 */
#include "launcher/core/updates/Blob.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <stdexcept>

#include <fmt/format.h>

#include "launcher/core/updates/BoundedRead.h"
#include "launcher/core/updates/ChunkRefusedException.h"
#include "launcher/core/updates/Chunks.h"

namespace velkorand::launcher::core::updates {
namespace {

// What inflating met that is no gzip data; its text is the decompressor's.
struct NotGzip {
  std::string message;
};

// Inflates a gzip stream piece by piece into the caller's buffers.
class Inflater {
 public:
  explicit Inflater(base::ByteStream& input) : input_(input) {
    if (inflateInit2(&stream_, 16 + MAX_WBITS) != Z_OK) throw std::bad_alloc();
  }
  ~Inflater() { inflateEnd(&stream_); }
  // A copy would share zlib's internal state, and both destructors would then free it.
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  // Fills `out` as far as the data goes; answers how many bytes it wrote.
  std::size_t Fill(std::uint8_t* out, std::size_t capacity) {
    stream_.next_out = out;
    stream_.avail_out = static_cast<uInt>(capacity);
    // Leaves with room to spare only once the input has ended, so a short count means that no more
    // data will come.
    while (stream_.avail_out > 0 && !ended_) {
      if (stream_.avail_in == 0 && !Refill()) break;
      // Z_BUF_ERROR only says that no progress was possible, so it isn't fatal: the next turn
      // brings in more input.
      const int result = inflate(&stream_, Z_NO_FLUSH);
      if (result == Z_STREAM_END) {
        // Another member may follow; anything else that follows is no gzip data.
        if (stream_.avail_in == 0 && !Refill()) {
          ended_ = true;
        } else if (inflateReset(&stream_) != Z_OK) {
          throw std::bad_alloc();
        }
      } else if (result == Z_MEM_ERROR) {
        throw std::bad_alloc();
      } else if (result != Z_OK && result != Z_BUF_ERROR) {
        throw NotGzip{stream_.msg != nullptr ? stream_.msg : zError(result)};
      }
    }
    return capacity - stream_.avail_out;
  }

 private:
  bool Refill() {
    const std::size_t got = input_.Read(buffer_, {});
    if (got == 0) {
      // A stream cut before its trailer ends the data; what it gave is still checked by its hash.
      ended_ = true;
      return false;
    }
    stream_.next_in = buffer_.data();
    stream_.avail_in = static_cast<uInt>(got);
    return true;
  }

  base::ByteStream& input_;
  z_stream stream_{};
  std::array<std::uint8_t, 65536> buffer_{};
  bool ended_ = false;
};

}  // namespace

std::size_t Blob::SpanStream::Read(std::span<std::uint8_t> buffer, std::stop_token) {
  const std::size_t count = std::min(buffer.size(), bytes_.size());
  // An empty span may have a null pointer, which memcpy must not be given even for zero bytes.
  if (count > 0) std::memcpy(buffer.data(), bytes_.data(), count);
  bytes_ = bytes_.subspan(count);
  return count;
}

void Blob::SpanStream::Write(std::span<const std::uint8_t>, std::stop_token) {
  throw std::logic_error("a span stream can't be written");
}

std::vector<std::uint8_t> Blob::Decode(base::ByteStream& gzip, const std::string& sha256, std::int32_t size) {
  if (size < 0) throw std::invalid_argument("a chunk's size can't be negative");
  std::vector<std::uint8_t> result(static_cast<std::size_t>(size));
  // For a chunk of 65536 bytes the bound is 65536 + 1024 + 4096 = 70656 compressed bytes.
  BoundedRead bounded(gzip, CompressedBound(size), sha256);
  try {
    Inflater inflater(bounded);
    std::size_t got = 0;
    while (got < result.size()) {
      const std::size_t filled = inflater.Fill(result.data() + got, result.size() - got);
      if (filled == 0) break;
      got += filled;
    }
    if (got < result.size()) {
      throw ChunkRefusedException(
          fmt::format("blob {} decompresses to fewer bytes ({}) than its chunk's {}", sha256, got, size), false);
    }
    // The vector is full, but the gzip trailer may still be unread. Asking for one more byte makes
    // zlib read on through it, and through any member that follows.
    std::uint8_t extra = 0;
    if (inflater.Fill(&extra, 1) != 0) {
      throw ChunkRefusedException(fmt::format("blob {} decompresses to more than its chunk's {} bytes", sha256, size),
                                  false);
    }
  } catch (const NotGzip& invalid) {
    throw ChunkRefusedException(fmt::format("blob {} isn't gzip: {}", sha256, invalid.message), false);
  }
  if (!Chunks::HashMatches(result, result.size(), sha256)) {
    throw ChunkRefusedException(fmt::format("blob {} has the wrong SHA-256", sha256), true);
  }
  return result;
}

std::vector<std::uint8_t> Blob::Decode(std::span<const std::uint8_t> gzip, const std::string& sha256,
                                       std::int32_t size) {
  SpanStream stream(gzip);
  return Decode(stream, sha256, size);
}

}  // namespace velkorand::launcher::core::updates
