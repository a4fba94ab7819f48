#pragma once
// The two roundings the art uses: halves to even (the default of the drawing code) and halves
// away from zero (the token and streak bytes). Independent of the floating-point environment.
// Pure functions, safe on any thread.
#include <cmath>

namespace velkorand::launcher::core::hud {

class HudRounding {
 public:
  static double Even(double value) {
    const double floor = std::floor(value);
    const double fraction = value - floor;
    if (fraction > 0.5) return floor + 1;
    if (fraction < 0.5) return floor;
    return std::fmod(floor, 2.0) == 0 ? floor : floor + 1;
  }
  static double AwayFromZero(double value) { return std::round(value); }
};

}  // namespace velkorand::launcher::core::hud
