#pragma once
// The glass art drawn in software from the HUD tokens instead of shipped images: the glowing
// streak beside the navigation rail and the 4 × 4 dot tile that plates repeat. Pixels are
// RGBA bytes with straight alpha, rows top to bottom. Pure functions, safe on any thread.
#include <cstdint>
#include <vector>

#include "launcher/core/hud/HudColor.h"
#include "launcher/core/hud/HudTokens.h"

namespace velkorand::launcher::core::hud {

// A colour across the streak and the gradient's own alpha there (0 to 1).
struct StreakColour {
  HudColor Colour;
  double Alpha = 0;
  bool operator==(const StreakColour&) const = default;
};

class GlassArt {
 public:
  static constexpr int StreakWidth = 18;
  static constexpr int TileSize = 4;

  // Transparent but for the top-left pixel, which holds plate_dot.
  static std::vector<std::uint8_t> DotTile(const TokenTable& tokens);

  // (1 − p)^0.75 with p held to 0..1: full at the streak's start, nothing at its end.
  static double StreakAlpha(double along);

  // StreakWidth pixels across and `length` rows along, brightest in the first row.
  static std::vector<std::uint8_t> Streak(const TokenTable& tokens, int length);

  // The gradient across the streak: railgun_pip fading in to a lit core in the middle.
  static StreakColour Across(HudColor accent, HudColor lit, double across);

  // Where a 4-unit grid starts at coordinate c: ((−c mod 4) + 4) mod 4, so tiles drawn from there
  // line up with the window's grid whatever the position of what draws them.
  static double TilePhase(double coordinate);
};

}  // namespace velkorand::launcher::core::hud
