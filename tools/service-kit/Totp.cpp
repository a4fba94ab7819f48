/*
 * Turns a moment into a step number and that number into a code through a keyed hash. Code chains
 * the two, and SecondsLeft relies on the same StepOf, so its countdown ends exactly where the code
 * changes.
 */
#include "tools/service-kit/Totp.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <array>
#include <stdexcept>

#include <fmt/format.h>

namespace velkorand::tools {

// Second 59 falls in step 1, and second -1 in -((1 + 29) / 30) = -1.
std::int64_t Totp::StepOf(std::int64_t unixSeconds) {
  // Floor division, so moments before the epoch fall in negative steps rather than step 0.
  return unixSeconds >= 0 ? unixSeconds / StepSeconds : -((-unixSeconds + StepSeconds - 1) / StepSeconds);
}

std::string Totp::CodeAt(std::span<const std::uint8_t> secret, std::int64_t step) {
  std::array<std::uint8_t, 8> counter{};
  auto value = static_cast<std::uint64_t>(step);
  // Filled from the end, because the counter is hashed most significant byte first.
  for (int i = 7; i >= 0; --i) {
    counter[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value & 0xFF);
    value >>= 8;
  }
  std::array<unsigned char, EVP_MAX_MD_SIZE> mac{};
  unsigned int length = 0;
  if (HMAC(EVP_sha1(), secret.data(), static_cast<int>(secret.size()), counter.data(), counter.size(), mac.data(),
           &length) == nullptr ||
      length != 20) {
    throw std::runtime_error("HMAC-SHA-1 failed");
  }
  // The offset is 0 to 15, so the four bytes read end at index 18 at most, within the 20-byte MAC.
  const unsigned offset = mac[19] & 0x0F;
  const std::uint32_t truncated = ((mac[offset] & 0x7Fu) << 24) | (static_cast<std::uint32_t>(mac[offset + 1]) << 16) |
                                  (static_cast<std::uint32_t>(mac[offset + 2]) << 8) | mac[offset + 3];
  return fmt::format("{:06}", truncated % 1000000);
}

std::string Totp::Code(std::span<const std::uint8_t> secret, std::int64_t unixSeconds) {
  return CodeAt(secret, StepOf(unixSeconds));
}

// At second 60 this is 3 * 30 - 60 = 30, at second 89 it is 1.
std::int64_t Totp::SecondsLeft(std::int64_t unixSeconds) {
  return (StepOf(unixSeconds) + 1) * StepSeconds - unixSeconds;
}

}  // namespace velkorand::tools
