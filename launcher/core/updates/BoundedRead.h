#pragma once
// A read-only stream that refuses to deliver more than a set number of bytes of a blob: the
// compressed side of a decode can never grow past its bound, whatever the inner stream holds. It
// reads one byte beyond the limit at most, so that passing the limit is seen. Writing is not
// supported; flushing does nothing. One reader at a time.
#include <cstdint>
#include <span>
#include <stop_token>
#include <string>

#include "launcher/core/base/ByteStream.h"

namespace velkorand::launcher::core::updates {

class BoundedRead final : public base::ByteStream {
 public:
  BoundedRead(base::ByteStream& inner, std::int64_t limit, std::string sha256);

  // Throws ChunkRefusedException "blob <sha256> takes more than <limit> compressed bytes" once more
  // than the limit has been read.
  std::size_t Read(std::span<std::uint8_t> buffer, std::stop_token stop) override;
  // Throws std::logic_error: the stream is read-only.
  void Write(std::span<const std::uint8_t> data, std::stop_token stop) override;
  void Flush(std::stop_token) override {}

  std::int64_t ReadSoFar() const noexcept { return read_; }

 private:
  base::ByteStream& inner_;
  std::int64_t limit_;
  std::int64_t read_ = 0;
  std::string sha256_;
};

}  // namespace velkorand::launcher::core::updates
