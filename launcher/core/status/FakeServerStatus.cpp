/*
 * Answers from constants, the clock and a computed curve, with no network and no waiting.
 * ForSwitch turns the switch's value into an instance, and ReadAsync then builds its reading, in
 * which only the time stamp varies between calls.
 */
#include "launcher/core/status/FakeServerStatus.h"

#include <cmath>
#include <cstdint>
#include <numbers>

namespace velkorand::launcher::core::status {
namespace {

constexpr std::int32_t kPlayers = 1284;
constexpr std::uint64_t kMinClientVersion = 20261116153012ULL;
constexpr const char* kNews = "Weekend siege: double score for every match from 18:00 UTC on Saturday.";

}  // namespace

FakeServerStatus::FakeServerStatus(bool unreachable, Clock clock)
    : unreachable_(unreachable), clock_(clock ? std::move(clock) : Clock(&base::OffsetDateTime::Now)) {}

std::shared_ptr<FakeServerStatus> FakeServerStatus::ForSwitch(std::optional<std::string_view> value, Clock clock) {
  // An empty optional equals neither text, so an unset switch falls through to null; the match is
  // case-sensitive.
  if (value == "up") return std::make_shared<FakeServerStatus>(false, std::move(clock));
  if (value == "unreachable") return std::make_shared<FakeServerStatus>(true, std::move(clock));
  return nullptr;
}

StatusReading FakeServerStatus::ReadAsync(std::stop_token) {
  if (unreachable_) return StatusReading::Unreachable(clock_(), "");
  auto samples = std::make_shared<const PlayerSamples>(Samples());
  return StatusReading::Answer(kPlayers, StatusHistory{900, 0, std::move(samples)}, kMinClientVersion, kNews, clock_());
}

PlayerSamples FakeServerStatus::Samples() {
  // A small linear congruential generator gives the same gentle noise on every run.
  PlayerSamples samples;
  samples.reserve(96);
  std::uint32_t s = 7;
  for (int i = 0; i < 96; ++i) {
    s = s * 1664525U + 1013904223U;
    // At i = 0 the sine is negative and cut to 0, and s >> 24 is 61, so the first sample is 620 +
    // 21.5, stored as 641.
    double w = std::sin((i / 95.0 * 1.15 - 0.18) * std::numbers::pi);
    if (w < 0) w = 0;
    const double v = w * 520 + 620 + static_cast<double>((s >> 24) * 90) / 255;
    samples.push_back(static_cast<std::int32_t>(v));
  }
  // Overwritten so that the curve ends on the very count the reading reports.
  samples.back() = kPlayers;
  return samples;
}

}  // namespace velkorand::launcher::core::status
