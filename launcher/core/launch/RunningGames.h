#pragma once
// The running-game records: one file per game a launcher started, in the settings folder's
// "running-games", named by the game's process id and holding, one per line, its start (UTC
// ticks of 100 ns since 0001-01-01), the game folder, the version folder and its Linux start
// marker. They let a later launcher tell which versions are in use and adopt a game left running.
// Records are shared with other launchers of the same user and are only ever replaced whole or
// deleted, so a reader sees a whole record or none. Stateless; any thread (blocking disk I/O).
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkorand::launcher::core::launch {

// Whether a recorded game still runs.
enum class Liveness : std::int32_t { No = 0, Yes = 1, Unknown = 2 };

// A record whose game runs: its version folder and process id, and the start it recorded.
struct FoundGame {
  bool Found = false;
  std::string VersionFolder;
  std::int32_t ProcessId = 0;
  std::int64_t StartTicks = 0;
  std::string Marker;

  bool operator==(const FoundGame&) const = default;
};

class RunningGames {
 public:
  using Log = std::function<void(std::string_view line)>;

  // 0001-01-01T00:00:00 to 1970-01-01T00:00:00 in ticks of 100 ns.
  static constexpr std::int64_t UnixEpochTicks = 621355968000000000;
  // The last tick of 9999-12-31.
  static constexpr std::int64_t MaxTicks = 3155378975999999999;
  // How far a process's start may lie from the recorded one when no marker can be compared.
  static constexpr std::int64_t StartTolerance = 10'000'000;

  // Writes the record of a game; a failure to write is logged and the run goes on without one.
  static void Record(const std::string& folder, std::int32_t processId, std::int64_t startTicks,
                     const std::string& gameFolder, const std::string& versionFolder, const Log& log);
  // Whether a record of `gameFolder` holds `versionFolder` with its game running or perhaps
  // running. Deletes on the way every record that is damaged or whose game is known to be gone.
  // Throws when the folder can't be listed.
  static bool Holds(const std::string& folder, const std::string& gameFolder, const std::string& versionFolder);
  // The first record, in the folder's order, of a running game of `gameFolder`. Deletes nothing.
  // Throws when the folder can't be listed.
  static FoundGame Find(const std::string& folder, const std::string& gameFolder);
  // Whether process `processId` is the one that started at `startTicks` with `marker`.
  static Liveness Runs(std::int32_t processId, std::int64_t startTicks, const std::string& marker);
  // Deletes a file; I/O and access failures are ignored.
  static void TryDelete(const std::string& path) noexcept;
  // The record file of process `processId`.
  static std::string File(const std::string& folder, std::int32_t processId);

  // The marker of one start of a process on Linux (boot id and start ticks); "" when unknown.
  static std::string LinuxStart(std::int32_t processId);
  // A moment as ticks of 100 ns since 0001-01-01 UTC.
  static std::int64_t TicksOf(std::chrono::system_clock::time_point time);
  // The process id a record's file name stands for: decimal digits only that fit 32 signed bits.
  static std::optional<std::int32_t> IdOf(std::string_view fileName);
  // A record's first line as a tick count: digits only, at most MaxTicks.
  static std::optional<std::int64_t> TicksIn(std::string_view line);
  // A file's lines as File.ReadAllLines reads them: "\r\n", "\n" and "\r" end a line, and a
  // last line end adds no empty line.
  static std::vector<std::string> LinesOf(std::string_view text);
};

}  // namespace velkorand::launcher::core::launch
