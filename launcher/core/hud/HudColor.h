#pragma once
// One colour of the HUD theme: four bytes, red, green, blue and alpha (straight, not
// premultiplied). A plain value, safe on any thread.
#include <cstdint>
#include <string>

namespace velkorand::launcher::core::hud {

struct HudColor {
  std::uint8_t R = 0;
  std::uint8_t G = 0;
  std::uint8_t B = 0;
  std::uint8_t A = 0;

  bool operator==(const HudColor&) const = default;

  // "HudColor { R = 51, G = 128, B = 255, A = 255 }"
  std::string ToString() const;
};

}  // namespace velkorand::launcher::core::hud
