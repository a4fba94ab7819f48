#pragma once
// The arithmetic of a row of nixie pips: how many tubes fit a width, which level and look each
// tube gets from the progress values, the quantised level a look is cached under, and where a
// tube starts on whole device pixels. Pure functions, safe on any thread.
#include <vector>

#include "launcher/core/hud/TubeArt.h"

namespace velkorand::launcher::core::hud {

class PipRow {
 public:
  static constexpr double TubeWidth = 18;
  static constexpr double TubeHeight = 39;
  static constexpr double Pitch = 21;  // a 3-unit gap between tubes
  static constexpr int MaxTubes = 48;
  static constexpr int Levels = 64;

  // floor((width + 3) / 21), held to 1..48.
  static int Tubes(double width);
  static TubeKind Kind(bool failed, float level);
  // Tubes fill left to right from the average of the fills; the last lit one partly.
  static std::vector<float> Resample(const std::vector<float>& fills, int tubes);
  // 1..63 for a partly filled tube, 0 for every other look.
  static int Quantise(TubeKind kind, float level);
  // Tube i's left edge on a whole device pixel, in device-independent units.
  static double Left(int index, double scale);
  // The desired width with no limit on offer: as many tubes as values.
  static double NaturalWidth(std::size_t values);
};

}  // namespace velkorand::launcher::core::hud
