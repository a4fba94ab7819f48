#pragma once
// The manifest of one release channel, read strictly from a verified (or kept) payload: for each
// platform the game release and the launcher build that goes with it, plus the channel's sequence
// and expiry. Immutable records; parsing and checking are pure functions, safe from any thread.
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velkorand::launcher::core::updates {

struct ChunkRef {
  std::string Sha256;
  std::int32_t Size = 0;

  bool operator==(const ChunkRef&) const = default;
};

struct ManifestEntry {
  std::string Path;
  std::int64_t Size = 0;
  std::string Sha256;
  bool Exec = false;
  std::vector<ChunkRef> Chunks;
  std::optional<std::string> SymlinkTarget;  // none for a regular file

  bool IsSymlink() const noexcept { return SymlinkTarget.has_value(); }
  bool operator==(const ManifestEntry&) const = default;
};

struct LauncherRelease {
  std::int64_t Build = 0;
  std::string Launch;
  std::vector<ManifestEntry> Files;

  bool operator==(const LauncherRelease&) const = default;
};

struct GameRelease {
  std::string Version;
  std::string Launch;
  std::vector<ManifestEntry> Files;

  bool operator==(const GameRelease&) const = default;
};

struct PlatformRelease {
  std::int64_t MinLauncherBuild = 0;
  LauncherRelease Launcher;
  GameRelease Game;

  bool operator==(const PlatformRelease&) const = default;
};

struct Manifest {
  // Expiry times keep 100 ns steps, and 64 bits of them reach every year up to 9999, which
  // nanoseconds would not.
  using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;
  using Time = std::chrono::time_point<std::chrono::system_clock, Ticks>;

  static constexpr std::int64_t MaxChunkSize = 67108864;  // 64 MiB

  std::vector<std::uint8_t> Payload;  // as verified: stored and hashed as they are
  std::string Channel;
  std::map<std::string, PlatformRelease> Platforms;
  std::int64_t Sequence = 0;
  Time Expires{};

  bool operator==(const Manifest&) const = default;

  // Throws ManifestRefusedException. Every platform is checked, not only this computer's.
  static Manifest Parse(std::span<const std::uint8_t> payload);
  // The same, keeping `payload` itself instead of a copy.
  static Manifest Parse(std::vector<std::uint8_t>&& payload);

  // WrongChannel unless the manifest is for `channel`; Expired when `now` is past its expiry.
  static void CheckFor(const Manifest& manifest, const std::string& channel, std::chrono::system_clock::time_point now);

  // "yyyy-MM-ddTHH:mm:ss", an optional fraction of 1 to 9 digits, then "Z"; Invalid otherwise.
  static Time ParseExpires(std::string_view text);
  // The universal sortable form the expiry message uses: "2026-03-01 12:00:00Z".
  static std::string Sortable(Time time);

 private:
  static bool FractionOk(std::string_view between);
};

}  // namespace velkorand::launcher::core::updates
