/*
 * Works out a pip row: tube count from the width, each tube's level from the averaged fills, then
 * its look and cache level.
 */
#include "launcher/core/hud/PipRow.h"

#include <algorithm>
#include <cmath>

#include "launcher/core/hud/HudRounding.h"

namespace velkorand::launcher::core::hud {

int PipRow::Tubes(double width) {
  // The last tube needs no gap after it, hence the 3: a width of 60 holds three.
  const double fit = std::floor((width + 3) / Pitch);
  // Written negated so that a NaN width gives one tube too.
  if (!(fit >= 1)) return 1;
  if (fit >= MaxTubes) return MaxTubes;
  return static_cast<int>(fit);
}

TubeKind PipRow::Kind(bool failed, float level) {
  if (failed) return TubeKind::Failed;
  if (level >= 1.0f) return TubeKind::Done;
  if (level > 0.0f) return TubeKind::Warm;
  return TubeKind::Dark;
}

std::vector<float> PipRow::Resample(const std::vector<float>& fills, int tubes) {
  std::vector<float> levels(static_cast<std::size_t>(std::max(tubes, 0)), 0.0f);
  if (fills.empty()) return levels;
  float sum = 0;
  for (float fill : fills) sum += fill;
  // Fills 1 and 0.25 over four tubes give 2.5 lit: levels 1, 1, 0.5, 0.
  const float lit = sum / static_cast<float>(fills.size()) * static_cast<float>(tubes);
  for (std::size_t i = 0; i < levels.size(); ++i) levels[i] = std::clamp(lit - static_cast<float>(i), 0.0f, 1.0f);
  return levels;
}

int PipRow::Quantise(TubeKind kind, float level) {
  if (kind != TubeKind::Warm) return 0;
  const double q = HudRounding::Even(static_cast<double>(level) * Levels);
  // Keeps a barely lit tube off 0, the value of the other looks.
  return static_cast<int>(std::clamp(q, 1.0, static_cast<double>(Levels - 1)));
}

double PipRow::Left(int index, double scale) { return HudRounding::Even(index * Pitch * scale) / scale; }

double PipRow::NaturalWidth(std::size_t values) { return std::max(0.0, static_cast<double>(values) * Pitch - 3); }

}  // namespace velkorand::launcher::core::hud
