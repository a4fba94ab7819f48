#pragma once
// How much of a bearer token's life is left, judged on the server's clock. The expiry comes in
// Unix seconds from the server; the offset between the server's Date and the local wall clock,
// and the monotonic clock, are both taken at receipt, and the more pessimistic estimate wins, so
// a wall clock set back never lengthens a life. Expiries are the server's numbers: arithmetic on
// them saturates instead of overflowing, so a far-future expiry is a very long life and a
// far-past one is expired. A plain value; every operation but SystemMonotonic is pure.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace velkorand::launcher::core::account {

struct TokenLife {
  using Duration = std::chrono::nanoseconds;
  using WallTime = std::chrono::system_clock::time_point;
  // The clocks that users of TokenLife are given: wall time in UTC, and a monotonic span.
  using WallClock = std::function<WallTime()>;
  using MonoClock = std::function<Duration()>;

  std::int64_t ExpiresAt = 0;  // Unix seconds on the server's clock
  Duration Offset{0};               // server's clock minus the local wall clock at receipt
  WallTime ReceivedAt{};        // local wall clock at receipt
  Duration ReceivedMono{0};         // monotonic clock at receipt

  bool operator==(const TokenLife&) const = default;

  static TokenLife Received(std::int64_t expiresAt, WallTime now, Duration mono, std::optional<WallTime> date);
  // A life that ends `span` after now (after the server's date when there is one).
  static TokenLife Stop(Duration span, WallTime now, Duration mono, std::optional<WallTime> date);

  // Zero or negative when expired.
  Duration Left(WallTime now, Duration mono) const;

  static std::string LeftText(Duration left);
  // Whole seconds, halves to even: "42 s", "2 m 30 s", "1 h 2 m 5 s"; a negative span by its size.
  static std::string Span(Duration span);
  // The same text for a span already in whole seconds, which may lie beyond what a nanosecond
  // span can hold (the distance between two far-apart clock readings).
  static std::string Span(std::chrono::seconds span);
  // The time to the end of the current window, windows being whole multiples of their length on
  // the server's clock; the whole window without a date.
  static Duration ToWindowEnd(Duration window, std::optional<WallTime> date);

  static Duration SystemMonotonic();
};

}  // namespace velkorand::launcher::core::account
