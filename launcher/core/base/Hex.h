#pragma once
// Bytes as lower-case hexadecimal digits, two a byte, most significant first: the form of every
// hash, key id and random name the launcher writes. Pure functions, safe from any thread.
#include <cstdint>
#include <span>
#include <string>

namespace velkorand::launcher::core::base {

class Hex {
 public:
  static std::string Lower(std::span<const std::uint8_t> bytes);
};

}  // namespace velkorand::launcher::core::base
