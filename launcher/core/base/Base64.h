#pragma once
// Strict base64 (RFC 4648, standard alphabet): whole groups of four with "=" padding and nothing
// else. OpenSSL's decoder skips white space and accepts missing padding; signed formats and
// tokens want no such leniency. Pure functions, safe from any thread.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace velkorand::launcher::core::base {

class Base64 {
 public:
  // The bytes of `text`, or none when it is not strict padded base64.
  static std::optional<std::vector<std::uint8_t>> Decode(std::string_view text);
};

}  // namespace velkorand::launcher::core::base
