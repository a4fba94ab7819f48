#pragma once
// The frame of every local pipe (the focus pipe and the game pipe): a 4-byte little-endian
// unsigned length, then that many body bytes, at most 65536, holding one JSON object. Frames
// follow each other with nothing between them. Stateless functions, safe from any thread; a
// stream must not be read by two ReadAsync calls, or written by two WriteAsync calls, at once.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <vector>

#include "launcher/core/base/ByteStream.h"

namespace velkorand::launcher::core::instance {

// A frame that was cut short or is too long; the stream is unusable for further frames.
class LaunchFrameException : public std::runtime_error {
 public:
  explicit LaunchFrameException(const std::string& message) : std::runtime_error(message) {}
  static const char* TypeName() noexcept { return "LaunchFrameException"; }
};

class LaunchFrame {
 public:
  static constexpr std::uint32_t MaxBody = 65536;

  // Writes one frame in a single write, then flushes. A body over MaxBody throws before any
  // byte is written; errors of the stream reach the caller.
  static void WriteAsync(base::ByteStream& stream, std::span<const std::uint8_t> body, std::stop_token stop);

  // The body of the next frame, or none when the stream ends cleanly before it. The length is
  // checked before any body byte is read or room for it is made.
  static std::optional<std::vector<std::uint8_t>> ReadAsync(base::ByteStream& stream, std::stop_token stop);

  // Reads until `buffer` is full or the stream ends; answers the number of bytes read.
  static std::size_t Fill(base::ByteStream& stream, std::span<std::uint8_t> buffer, std::stop_token stop);

  // "frame of <length> bytes is over 65536"
  static LaunchFrameException TooLong(std::uint64_t length);
  // "stream ended inside a frame"
  static LaunchFrameException Truncated();
};

}  // namespace velkorand::launcher::core::instance
