#pragma once
// What the kernel says of one process in /proc/<pid>/stat: its state, parent, group and when it
// started. A process id alone names a process only until it is reused; the start (ticks after
// boot, with the boot's id) names one start of one process for as long as the machine runs, and
// a step of the wall clock can't move it. Pure reads of /proc, safe from any thread.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace velkorand::launcher::core::base {

struct ProcessStat {
  char State = '?';              // field 3: R, S, D, T, Z (zombie), X (dead), ...
  pid_t Parent = 0;              // field 4
  pid_t Group = 0;               // field 5
  std::uint64_t StartTicks = 0;  // field 22: clock ticks from boot to the start

  bool operator==(const ProcessStat&) const = default;

  // A zombie has ended; only its parent's wait is still to come.
  bool Exited() const noexcept { return State == 'Z' || State == 'X' || State == 'x'; }

  // The process `pid` now; none when there is no such process. Throws IoError when /proc can't
  // be read or its line can't be understood.
  static std::optional<ProcessStat> Of(pid_t pid);
  // One /proc/<pid>/stat line; none when it can't be understood. The name in parentheses may
  // hold spaces and parentheses of its own.
  static std::optional<ProcessStat> Parse(std::string_view line);

  // The start on the wall clock: the boot time the kernel gives now plus the start ticks. It
  // moves with every step of the wall clock; throws IoError.
  std::chrono::system_clock::time_point StartUtc() const;
  // The time from the start to now on the clock that runs from boot (CLOCK_BOOTTIME, the clock
  // the start ticks count on): a step of the wall clock doesn't move it. Whole clock ticks
  // (10 ms on most systems) limit its precision.
  std::chrono::duration<double, std::milli> SinceStart() const;
  // "<boot id>/<start ticks>": equal for one start of one process, different for any other.
  // Throws IoError.
  std::string StartMarker() const;

  // This boot's id (/proc/sys/kernel/random/boot_id, without its line end); throws IoError.
  static std::string BootId();
  // Every process id /proc lists now; throws IoError.
  static std::vector<pid_t> AllIds();
};

}  // namespace velkorand::launcher::core::base
