#pragma once
// SHA-256 through OpenSSL, as bytes or as 64 lower-case hex digits. Pure functions, safe from any
// thread.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace velkorand::launcher::core::base {

class Sha256 {
 public:
  using Digest = std::array<std::uint8_t, 32>;

  // Throws std::runtime_error only when OpenSSL can't hash at all (no memory for its context).
  static Digest Of(std::span<const std::uint8_t> bytes);
  static Digest Of(std::string_view bytes);
  static std::string Hex(std::span<const std::uint8_t> bytes);
  static std::string Hex(std::string_view bytes);
};

}  // namespace velkorand::launcher::core::base
