#pragma once
// A moment together with the UTC offset of the place it was read in: what the status readings
// carry, so that a time shown to the user reads as the local clock did then. A plain value, safe
// on any thread.
#include <chrono>
#include <ctime>

namespace velkorand::launcher::core::base {

struct OffsetDateTime {
  std::chrono::system_clock::time_point Utc{};
  std::chrono::seconds Offset{0};  // local time minus UTC

  bool operator==(const OffsetDateTime&) const = default;

  // The wall-clock reading in its own offset.
  std::chrono::local_time<std::chrono::system_clock::duration> Local() const {
    return std::chrono::local_time<std::chrono::system_clock::duration>(Utc.time_since_epoch() + Offset);
  }

  // The moment with the offset this machine's time zone has at it.
  static OffsetDateTime InLocalZone(std::chrono::system_clock::time_point utc);
  // The current local date and time.
  static OffsetDateTime Now() { return InLocalZone(std::chrono::system_clock::now()); }
};

}  // namespace velkorand::launcher::core::base
