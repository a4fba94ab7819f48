#pragma once
// The geometry of the players-over-time sparkline: the samples as line segments split at missing
// samples, spread over the whole width with a little padding above and below, and a rounded
// reference line (1, 2 or 5 times a power of ten) where it falls inside the drawn range. The
// drawing itself belongs to the view. Pure functions, safe on any thread.
#include <cstdint>
#include <optional>
#include <vector>

#include "launcher/core/status/StatusReading.h"

namespace velkorand::launcher::core::status {

struct SparkPoint {
  double X = 0;
  double Y = 0;  // grows downward
  bool operator==(const SparkPoint&) const = default;
};

struct SparklineShape {
  std::vector<std::vector<SparkPoint>> Segments;
  std::optional<std::int32_t> Reference;
  double ReferenceY = 0;  // 0 when there is no reference
  bool operator==(const SparklineShape&) const = default;
};

class Sparkline {
 public:
  // No segments, no reference.
  static const SparklineShape& Empty();
  static SparklineShape Build(const PlayerSamples& samples, double width, double height);
  // The largest 1, 2 or 5 times a power of ten that is not above `max`; none for 0 or less.
  static std::optional<std::int32_t> RoundReference(std::int32_t max);
};

}  // namespace velkorand::launcher::core::status
