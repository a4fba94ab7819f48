#pragma once
// The game's release channels: their ids on the wire and in files, and their label keys.
// Pure functions, safe from any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velkorand::launcher::core::account {

enum class Channel : std::int32_t {
  Internal = 0,
  Alpha = 1,
  Beta = 2,
  Test = 3,
  Live = 4,
};

class Channels {
 public:
  // "internal", "alpha", "beta", "test", "live"; std::out_of_range for any other value.
  static std::string Id(Channel channel);
  // Exact and case-sensitive ("Live" is not a channel); none gives false.
  static bool TryParse(std::optional<std::string_view> text, Channel& channel);
  // "channel." + the id: the key of the channel's built-in label.
  static std::string LabelKey(Channel channel);
};

}  // namespace velkorand::launcher::core::account
