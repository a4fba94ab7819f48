#include "launcher/core/updates/Manifest.h"

#include <fmt/format.h>

#include "launcher/core/updates/Json.h"
#include "launcher/core/updates/ManifestJson.h"
#include "launcher/core/updates/ManifestRefusedException.h"
#include "launcher/core/updates/ManifestRules.h"

namespace velkorand::launcher::core::updates {
namespace {

using Document = nlohmann::ordered_json;

std::string Quoted(std::string_view text) { return fmt::format("\"{}\"", text); }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The value of the decimal digits text[from, from + count), or -1 when one is not a digit.
int Digits(std::string_view text, std::size_t from, std::size_t count) {
  int value = 0;
  for (std::size_t i = from; i < from + count; ++i) {
    if (!IsDigit(text[i])) return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

}  // namespace

Manifest Manifest::Parse(std::span<const std::uint8_t> payload) {
  const Document root =
      ManifestJson::Parse(std::string_view(reinterpret_cast<const char*>(payload.data()), payload.size()), "the manifest");
  // The schema comes first so that a newer format is reported as such, whatever else it changed.
  const std::int64_t schema = Json::Long(root, "schema");
  if (schema != 1) {
    throw ManifestRefusedException(ManifestRefusal::UnknownSchema,
                                   fmt::format("manifest schema {} is unknown to this launcher", schema));
  }
  Manifest manifest;
  manifest.Channel = Json::String(root, "channel");
  manifest.Sequence = Json::Long(root, "sequence");
  manifest.Expires = ParseExpires(Json::String(root, "expires"));
  for (const auto& [id, platform] : Json::Get(root, "platforms", JsonKind::Object).items()) {
    manifest.Platforms.insert_or_assign(id, ParsePlatform(platform));
  }
  manifest.Payload.assign(payload.begin(), payload.end());
  return manifest;
}

PlatformRelease Manifest::ParsePlatform(const Document& element) {
  PlatformRelease release;
  release.MinLauncherBuild = Json::Long(element, "min_launcher_build");
  const Document& launcher = Json::Get(element, "launcher", JsonKind::Object);
  release.Launcher.Build = Json::Long(launcher, "build");
  release.Launcher.Launch = Json::String(launcher, "launch");
  release.Launcher.Files = ParseFiles(launcher);
  ManifestRules::CheckEntries(release.Launcher.Files, release.Launcher.Launch);
  const Document& game = Json::Get(element, "game", JsonKind::Object);
  release.Game.Version = Json::String(game, "version");
  if (!ManifestRules::IsValidVersion(release.Game.Version)) {
    throw ManifestRules::Invalid("version " + Quoted(release.Game.Version));
  }
  release.Game.Launch = Json::String(game, "launch");
  release.Game.Files = ParseFiles(game);
  ManifestRules::CheckEntries(release.Game.Files, release.Game.Launch);
  return release;
}

std::vector<ManifestEntry> Manifest::ParseFiles(const Document& release) {
  const Document& files = Json::Get(release, "files", JsonKind::Array);
  std::vector<ManifestEntry> entries;
  entries.reserve(files.size());
  for (const Document& element : files) entries.push_back(ParseEntry(element));
  return entries;
}

ManifestEntry Manifest::ParseEntry(const Document& element) {
  if (!element.is_object()) throw ManifestRules::Invalid("a file entry isn't an object");
  ManifestEntry entry;
  entry.Path = Json::String(element, "path");
  if (element.contains("symlink")) {
    for (const char* member : {"size", "sha256", "chunks", "exec"}) {
      if (element.contains(member)) throw ManifestRules::Invalid(entry.Path + " is a symlink with a " + member);
    }
    entry.SymlinkTarget = Json::String(element, "symlink");
    return entry;
  }
  entry.Size = Json::Long(element, "size");
  entry.Sha256 = Json::Hash(element, "sha256");
  if (element.contains("exec")) entry.Exec = Json::Bool(element, "exec");
  entry.Chunks = ParseChunks(element, entry.Path, entry.Size);
  return entry;
}

std::vector<ChunkRef> Manifest::ParseChunks(const Document& element, const std::string& path, std::int64_t size) {
  const Document& chunks = Json::Get(element, "chunks", JsonKind::Array);
  std::vector<ChunkRef> refs;
  refs.reserve(chunks.size());
  std::int64_t sum = 0;
  for (const Document& chunk : chunks) {
    if (!chunk.is_object()) throw ManifestRules::Invalid("a chunk of " + path + " isn't an object");
    const std::int64_t chunkSize = Json::Long(chunk, "size");
    if (chunkSize < 1 || chunkSize > MaxChunkSize) {
      throw ManifestRules::Invalid(fmt::format("a chunk of {} is {} bytes (1 to {})", path, chunkSize, MaxChunkSize));
    }
    refs.push_back({Json::Hash(chunk, "sha256"), static_cast<std::int32_t>(chunkSize)});
    sum += chunkSize;  // at most 2^26 a chunk: no count of chunks that fits in memory overflows
  }
  if (sum != size) {
    throw ManifestRules::Invalid(fmt::format("{}'s chunks sum to {} bytes, not its size {}", path, sum, size));
  }
  return refs;
}

bool Manifest::FractionOk(std::string_view between) {
  if (between.empty()) return true;
  if (between.size() < 2 || between.size() > 10 || between.front() != '.') return false;
  for (const char c : between.substr(1)) {
    if (!IsDigit(c)) return false;
  }
  return true;
}

Manifest::Time Manifest::ParseExpires(std::string_view text) {
  const auto refuse = [&]() {
    return ManifestRules::Invalid("expires " + Quoted(text) + " isn't an RFC 3339 UTC time ending in Z");
  };
  if (text.size() < 20 || text.back() != 'Z' || !FractionOk(text.substr(19, text.size() - 20))) throw refuse();
  // yyyy-MM-ddTHH:mm:ss, each field exactly as wide as its pattern.
  if (text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':') throw refuse();
  const int year = Digits(text, 0, 4);
  const int month = Digits(text, 5, 2);
  const int day = Digits(text, 8, 2);
  const int hour = Digits(text, 11, 2);
  const int minute = Digits(text, 14, 2);
  const int second = Digits(text, 17, 2);
  using namespace std::chrono;
  const year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                            std::chrono::day(static_cast<unsigned>(day))};
  if (year < 1 || month < 1 || day < 1 || !date.ok() || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
      second < 0 || second > 59) {
    throw refuse();
  }
  // The fraction counts in 100 ns steps: seven digits, padded with zeros; later digits don't count.
  std::int64_t ticks = 0;
  const std::string_view fraction = text.size() > 20 ? text.substr(20, text.size() - 21) : std::string_view();
  for (std::size_t i = 0; i < 7; ++i) ticks = ticks * 10 + (i < fraction.size() ? fraction[i] - '0' : 0);
  return Time(duration_cast<Ticks>(sys_days(date).time_since_epoch()) + hours(hour) + minutes(minute) +
              seconds(second) + Ticks(ticks));
}

std::string Manifest::Sortable(Time time) {
  using namespace std::chrono;
  const auto days = floor<std::chrono::days>(time);
  const year_month_day date{days};
  const hh_mm_ss clock{floor<seconds>(time - days)};
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}Z", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), clock.hours().count(),
                     clock.minutes().count(), clock.seconds().count());
}

void Manifest::CheckFor(const Manifest& manifest, const std::string& channel, std::chrono::system_clock::time_point now) {
  if (manifest.Channel != channel) {
    throw ManifestRefusedException(ManifestRefusal::WrongChannel,
                                   "asked for channel " + channel + ", got " + manifest.Channel);
  }
  // Compared in whole ticks first so that no far-off expiry has to fit in nanoseconds.
  const Time nowTicks = std::chrono::floor<Ticks>(now);
  const bool later = nowTicks > manifest.Expires ||
                     (nowTicks == manifest.Expires && std::chrono::time_point_cast<std::chrono::system_clock::duration>(nowTicks) < now);
  if (later) {
    throw ManifestRefusedException(ManifestRefusal::Expired, "the manifest expired at " + Sortable(manifest.Expires));
  }
}

}  // namespace velkorand::launcher::core::updates
