#pragma once
// The text of an embedded theme resource: UTF-8 unless a byte-order mark says otherwise (a
// UTF-8 mark is dropped; a UTF-16 mark, either order, turns the rest into UTF-8). Pure function,
// safe on any thread.
#include <cstdint>
#include <span>
#include <string>

namespace velkorand::launcher::core::hud {

class ThemeText {
 public:
  static std::string Decode(std::span<const std::uint8_t> bytes);
};

}  // namespace velkorand::launcher::core::hud
