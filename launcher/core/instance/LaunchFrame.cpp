/*
 * Carries messages over a byte stream as a four-byte little-endian length followed by the body.
 * Both directions refuse a body over MaxBody, and the reader tells a stream that ends between
 * frames from one that breaks off inside a frame.
 */
#include "launcher/core/instance/LaunchFrame.h"

#include <fmt/format.h>

namespace velkorand::launcher::core::instance {

LaunchFrameException LaunchFrame::TooLong(std::uint64_t length) {
  return LaunchFrameException(fmt::format("frame of {} bytes is over {}", length, MaxBody));
}

LaunchFrameException LaunchFrame::Truncated() { return LaunchFrameException("stream ended inside a frame"); }

void LaunchFrame::WriteAsync(base::ByteStream& stream, std::span<const std::uint8_t> body, std::stop_token stop) {
  if (body.size() > MaxBody) throw TooLong(body.size());
  // Length and body leave in one write, so a peer never sees a header whose body comes later.
  std::vector<std::uint8_t> frame(4 + body.size());
  const auto length = static_cast<std::uint32_t>(body.size());
  // Lowest byte first, whatever the machine's own order: a length of 258 is sent as 2, 1, 0, 0.
  for (int i = 0; i < 4; ++i) frame[i] = static_cast<std::uint8_t>(length >> (8 * i));
  std::copy(body.begin(), body.end(), frame.begin() + 4);
  stream.Write(frame, stop);
  stream.Flush(stop);
}

std::optional<std::vector<std::uint8_t>> LaunchFrame::ReadAsync(base::ByteStream& stream, std::stop_token stop) {
  std::uint8_t header[4];
  const std::size_t got = Fill(stream, header, stop);
  if (got == 0) return std::nullopt;
  if (got < 4) throw Truncated();
  const std::uint32_t length = static_cast<std::uint32_t>(header[0]) | static_cast<std::uint32_t>(header[1]) << 8 |
                               static_cast<std::uint32_t>(header[2]) << 16 |
                               static_cast<std::uint32_t>(header[3]) << 24;
  // Checked before the allocation, so a peer's header can't make this side reserve more than
  // MaxBody.
  if (length > MaxBody) throw TooLong(length);
  std::vector<std::uint8_t> body(length);
  // A length of 0 passes and returns an empty body, which differs from the nullopt of an ended
  // stream.
  if (Fill(stream, body, stop) < length) throw Truncated();
  return body;
}

std::size_t LaunchFrame::Fill(base::ByteStream& stream, std::span<std::uint8_t> buffer, std::stop_token stop) {
  std::size_t total = 0;
  while (total < buffer.size()) {
    // One read may bring only part of the bytes, so a header can arrive as 1 and then 3.
    const std::size_t n = stream.Read(buffer.subspan(total), stop);
    if (n == 0) break;
    total += n;
  }
  return total;
}

}  // namespace velkorand::launcher::core::instance
