#include "launcher/core/account/TokenLife.h"

#include <limits>

#include <fmt/format.h>

namespace velkorand::launcher::core::account {
namespace {

// Wide enough for any sum of a few int64 nanosecond counts and an int64 second count in
// nanoseconds, so the arithmetic below never overflows; results are clamped at the end.
__extension__ typedef __int128 Wide;

constexpr Wide kNanosPerSecond = 1'000'000'000;
// Seconds from 0001-01-01 to 1970-01-01 (proleptic Gregorian), where windows are aligned.
constexpr Wide kEraToUnixSeconds = 62'135'596'800;

Wide Nanos(TokenLife::Duration span) { return span.count(); }
Wide Nanos(TokenLife::WallTime time) {
  return std::chrono::duration_cast<TokenLife::Duration>(time.time_since_epoch()).count();
}

TokenLife::Duration Clamp(Wide nanos) {
  constexpr Wide low = std::numeric_limits<std::int64_t>::min();
  constexpr Wide high = std::numeric_limits<std::int64_t>::max();
  return TokenLife::Duration(static_cast<std::int64_t>(nanos < low ? low : nanos > high ? high : nanos));
}

Wide FloorDiv(Wide a, Wide b) {
  Wide q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Nearest whole second of a non-negative nanosecond count, ties to the even second.
Wide RoundSecondsHalfEven(Wide nanos) {
  Wide seconds = nanos / kNanosPerSecond;
  const Wide rest = nanos % kNanosPerSecond;
  if (rest * 2 > kNanosPerSecond || (rest * 2 == kNanosPerSecond && seconds % 2 != 0)) ++seconds;
  return seconds;
}

}  // namespace

TokenLife TokenLife::Received(std::int64_t expiresAt, WallTime now, Duration mono, std::optional<WallTime> date) {
  TokenLife life;
  life.ExpiresAt = expiresAt;
  life.Offset = date ? Clamp(Nanos(*date) - Nanos(now)) : Duration(0);
  life.ReceivedAt = now;
  life.ReceivedMono = mono;
  return life;
}

TokenLife TokenLife::Stop(Duration span, WallTime now, Duration mono, std::optional<WallTime> date) {
  const Wide base = Nanos(date ? *date : now);
  const Wide seconds = FloorDiv(base + Nanos(span), kNanosPerSecond);
  // base and span are int64 nanoseconds, so the second count always fits in int64.
  return Received(static_cast<std::int64_t>(seconds), now, mono, date);
}

TokenLife::Duration TokenLife::Left(WallTime now, Duration mono) const {
  const Wide end = static_cast<Wide>(ExpiresAt) * kNanosPerSecond;
  const Wide byWall = end - (Nanos(now) + Nanos(Offset));
  const Wide byMono = (end - (Nanos(ReceivedAt) + Nanos(Offset))) - (Nanos(mono) - Nanos(ReceivedMono));
  return Clamp(byWall < byMono ? byWall : byMono);
}

std::string TokenLife::LeftText(Duration left) {
  if (left <= Duration(0)) return "expired";
  return Span(left) + " left";
}

std::string TokenLife::Span(Duration span) {
  Wide nanos = Nanos(span);
  if (nanos < 0) nanos = -nanos;
  // An int64 nanosecond count is always far below the int64 second range, so no saturation
  // is needed here.
  return Span(std::chrono::seconds(static_cast<std::int64_t>(RoundSecondsHalfEven(nanos))));
}

std::string TokenLife::Span(std::chrono::seconds span) {
  // The magnitude of the most negative count is one past the largest one: it saturates there.
  const std::int64_t count = span.count();
  const std::int64_t s = count >= 0 ? count
                         : count == std::numeric_limits<std::int64_t>::min() ? std::numeric_limits<std::int64_t>::max()
                                                                             : -count;
  if (s < 60) return fmt::format("{} s", s);
  if (s < 3600) return fmt::format("{} m {} s", s / 60, s % 60);
  return fmt::format("{} h {} m {} s", s / 3600, (s / 60) % 60, s % 60);
}

TokenLife::Duration TokenLife::ToWindowEnd(Duration window, std::optional<WallTime> date) {
  if (!date) return window;
  const Wide length = Nanos(window);
  if (length <= 0) return Duration(0);  // no window: nothing to wait for
  const Wide sinceEra = Nanos(*date) + kEraToUnixSeconds * kNanosPerSecond;
  Wide into = sinceEra % length;
  if (into < 0) into += length;
  return Clamp(length - into);
}

TokenLife::Duration TokenLife::SystemMonotonic() {
  return std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now().time_since_epoch());
}

}  // namespace velkorand::launcher::core::account
