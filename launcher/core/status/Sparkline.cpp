/*
 * Works in two passes: the first finds the range of the samples, the second places the points and
 * ends a segment at each gap. The reference line comes last because it uses the same scale.
 */
#include "launcher/core/status/Sparkline.h"

#include <algorithm>
#include <utility>

namespace velkorand::launcher::core::status {

const SparklineShape& Sparkline::Empty() {
  static const SparklineShape empty;
  return empty;
}

SparklineShape Sparkline::Build(const PlayerSamples& samples, double width, double height) {
  // A single sample would make last 0, and X is divided by it.
  if (samples.size() < 2) return Empty();
  std::optional<std::int32_t> lo;
  std::optional<std::int32_t> hi;
  for (const auto& sample : samples) {
    if (!sample) continue;
    lo = lo ? std::min(*lo, *sample) : *sample;
    hi = hi ? std::max(*hi, *sample) : *sample;
  }
  if (!lo) return Empty();

  // Equal samples get a padding of 1, or top - bottom would be 0. Samples from 100 to 200 at
  // height 120 span 90 to 210, which puts 200 at Y 10 and 100 at Y 110.
  const double padding = *hi != *lo ? (static_cast<double>(*hi) - *lo) * 0.1 : 1.0;
  const double bottom = *lo - padding;
  const double top = *hi + padding;
  const auto y = [&](double value) { return height - (value - bottom) / (top - bottom) * height; };
  const double last = static_cast<double>(samples.size() - 1);

  SparklineShape shape;
  std::vector<SparkPoint> run;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (!samples[i]) {
      if (!run.empty()) shape.Segments.push_back(std::exchange(run, {}));
      continue;
    }
    run.push_back({static_cast<double>(i) * width / last, y(*samples[i])});
  }
  if (!run.empty()) shape.Segments.push_back(std::move(run));

  shape.Reference = RoundReference(*hi);
  // The reference is never above the highest sample, so only the bottom needs a test: 900 to 980
  // gives 500, below 892, and no line.
  if (shape.Reference && bottom > *shape.Reference) shape.Reference.reset();
  if (shape.Reference) shape.ReferenceY = y(*shape.Reference);
  return shape;
}

std::optional<std::int32_t> Sparkline::RoundReference(std::int32_t max) {
  if (max <= 0) return std::nullopt;
  std::int64_t best = 1;
  // Counted in 64 bits, because the power that ends the loop can pass the 32-bit range. 1284 gives
  // 1000 and 780 gives 500.
  for (std::int64_t power = 1; power <= max; power *= 10) {
    for (const std::int64_t digit : {1, 2, 5}) {
      if (digit * power <= max) best = std::max(best, digit * power);
    }
  }
  return static_cast<std::int32_t>(best);
}

}  // namespace velkorand::launcher::core::status
