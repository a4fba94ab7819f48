#pragma once
// A blocking, cancellable byte stream: what the pipe frames are read from and written to.
// One reader and one writer at a time; a stop request on the token ends a waiting call with
// base::Cancelled.
#include <cstddef>
#include <cstdint>
#include <span>
#include <stop_token>

namespace velkorand::launcher::core::base {

class ByteStream {
 public:
  virtual ~ByteStream() = default;

  // Reads at least one byte into `buffer` (waiting for it), or answers 0 at the end of the stream.
  virtual std::size_t Read(std::span<std::uint8_t> buffer, std::stop_token stop) = 0;
  // Writes all of `data` or throws; a peer never sees part of it without the rest following.
  virtual void Write(std::span<const std::uint8_t> data, std::stop_token stop) = 0;
  // Pushes out what Write has buffered; completes when it has left this process.
  virtual void Flush(std::stop_token stop) = 0;
};

}  // namespace velkorand::launcher::core::base
