/*
 * Passes reads on to another stream while counting the bytes, and throws once the count exceeds
 * the limit.
 */
#include "launcher/core/updates/BoundedRead.h"

#include <algorithm>
#include <stdexcept>

#include <fmt/format.h>

#include "launcher/core/updates/ChunkRefusedException.h"

namespace velkorand::launcher::core::updates {

BoundedRead::BoundedRead(base::ByteStream& inner, std::int64_t limit, std::string sha256)
    : inner_(inner), limit_(limit), sha256_(std::move(sha256)) {}

std::size_t BoundedRead::Read(std::span<std::uint8_t> buffer, std::stop_token stop) {
  // With a limit of 100 and 100 bytes read, one more byte may be asked for: getting it makes 101
  // and throws, getting none means the stream ended within its limit. After the throw the
  // allowance is 0, so a further call throws again without reading.
  const std::int64_t allowed = std::max<std::int64_t>(0, limit_ - read_ + 1);
  const std::size_t wanted = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(buffer.size()), allowed));
  const std::size_t got = wanted == 0 ? 0 : inner_.Read(buffer.first(wanted), std::move(stop));
  read_ += static_cast<std::int64_t>(got);
  if (read_ > limit_) {
    throw ChunkRefusedException(fmt::format("blob {} takes more than {} compressed bytes", sha256_, limit_), false);
  }
  return got;
}

void BoundedRead::Write(std::span<const std::uint8_t>, std::stop_token) {
  throw std::logic_error("a bounded read can't be written");
}

}  // namespace velkorand::launcher::core::updates
