#include "launcher/core/updates/ManifestReader.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "launcher/core/base/ShownText.h"
#include "launcher/core/updates/Json.h"
#include "launcher/core/updates/ManifestJson.h"
#include "launcher/core/updates/ManifestRefusedException.h"
#include "launcher/core/updates/ManifestRules.h"

namespace velkorand::launcher::core::updates {
namespace {

using Type = JsonValue::Type;

// Paths and names come from the manifest: shown escaped, so a NUL or a line break stays visible.
std::string Quoted(std::string_view text) { return base::ShownText::Quoted(text); }

// A member name against a name of the format: with the length known here, the comparison is a
// few instructions instead of a library call per name and member.
template <std::size_t N>
bool Is(std::string_view name, const char (&word)[N]) noexcept {
  return name.size() == N - 1 && std::memcmp(name.data(), word, N - 1) == 0;
}

// What is kept of each object the manifest is made of: its members of interest, Missing when
// absent (or when the object itself is something else, whose kind `Self` holds).
struct ChunkRecord {
  bool IsObject = false;
  JsonValue Size;
  JsonValue Sha256;
};

struct EntryRecord {
  JsonValue Path;
  JsonValue Symlink;
  JsonValue Size;
  JsonValue Sha256;
  JsonValue Exec;
  JsonValue Chunks;
  std::vector<ChunkRecord> ChunkList;  // the elements of "chunks" when it is an array

  // For the next entry, keeping what was allocated for the last one.
  void Clear() noexcept {
    for (JsonValue* value : {&Path, &Symlink, &Size, &Sha256, &Exec, &Chunks}) value->Kind = Type::Missing;
    ChunkList.clear();
  }
};

// The entries gather in blocks while "files" is read, and then move to one list of exactly
// their number: a list that doubled as it grew would hold up to twice its size, and three
// times while it moves.
struct FilesRecord {
  std::vector<std::vector<ManifestEntry>> Blocks;
  std::size_t Count = 0;
  std::vector<ManifestEntry> Entries;
  std::optional<ManifestRefusedException> Refusal;  // of the first entry that can't be read

  static constexpr std::size_t LargestBlock = 4096;

  void Add(ManifestEntry&& entry) {
    if (Blocks.empty() || Blocks.back().size() == Blocks.back().capacity()) {
      Blocks.emplace_back().reserve(std::clamp<std::size_t>(Count, 16, LargestBlock));
    }
    Blocks.back().push_back(std::move(entry));
    ++Count;
  }

  void Gather() {
    Entries.reserve(Entries.size() + Count);
    for (std::vector<ManifestEntry>& block : Blocks) {
      Entries.insert(Entries.end(), std::make_move_iterator(block.begin()), std::make_move_iterator(block.end()));
      block = {};
    }
    Blocks = {};
    Count = 0;
  }
};

struct ReleaseRecord {
  JsonValue Self;
  JsonValue Build;    // the launcher's
  JsonValue Version;  // the game's
  JsonValue Launch;
  JsonValue Files;
  FilesRecord FileList;  // the entries of "files" when it is an array
};

struct PlatformRecord {
  std::string Id;
  JsonValue Self;
  JsonValue MinLauncherBuild;
  ReleaseRecord Launcher;
  ReleaseRecord Game;
};

struct PayloadRecord {
  JsonValue Schema;
  JsonValue Channel;
  JsonValue Sequence;
  JsonValue Expires;
  JsonValue Platforms;
  std::vector<PlatformRecord> PlatformList;  // the members of "platforms" when it is an object
};

// Where an open object or array sits in the manifest.
enum class Role { Root, Platforms, Platform, Launcher, Game, Files, Entry, Chunks, Chunk };

struct Frame {
  Role Is = Role::Root;
  PlatformRecord* Platform = nullptr;
  ReleaseRecord* Release = nullptr;
};

ManifestEntry ParseChunks(EntryRecord& record, ManifestEntry&& entry) {
  Json::Expect(record.Chunks, "chunks", JsonKind::Array);
  entry.Chunks.reserve(record.ChunkList.size());
  std::int64_t sum = 0;
  for (ChunkRecord& chunk : record.ChunkList) {
    if (!chunk.IsObject) throw ManifestRules::Invalid("a chunk of " + entry.Path + " isn't an object");
    const std::int64_t chunkSize = Json::Long(chunk.Size, "size");
    if (chunkSize < 1 || chunkSize > Manifest::MaxChunkSize) {
      throw ManifestRules::Invalid(
          fmt::format("a chunk of {} is {} bytes (1 to {})", entry.Path, chunkSize, Manifest::MaxChunkSize));
    }
    entry.Chunks.push_back({Json::Hash(std::move(chunk.Sha256), "sha256"), static_cast<std::int32_t>(chunkSize)});
    sum += chunkSize;  // at most 2^26 a chunk: no count of chunks that fits in memory overflows
  }
  if (sum != entry.Size) {
    throw ManifestRules::Invalid(fmt::format("{}'s chunks sum to {} bytes, not its size {}", entry.Path, sum, entry.Size));
  }
  return std::move(entry);
}

ManifestEntry ParseEntry(EntryRecord& record) {
  ManifestEntry entry;
  entry.Path = Json::String(std::move(record.Path), "path");
  if (record.Symlink.Kind != Type::Missing) {
    const std::pair<const char*, const JsonValue*> forbidden[] = {
        {"size", &record.Size}, {"sha256", &record.Sha256}, {"chunks", &record.Chunks}, {"exec", &record.Exec}};
    for (const auto& [member, value] : forbidden) {
      if (value->Kind != Type::Missing) throw ManifestRules::Invalid(entry.Path + " is a symlink with a " + member);
    }
    entry.SymlinkTarget = Json::String(std::move(record.Symlink), "symlink");
    return entry;
  }
  entry.Size = Json::Long(record.Size, "size");
  entry.Sha256 = Json::Hash(std::move(record.Sha256), "sha256");
  if (record.Exec.Kind != Type::Missing) entry.Exec = Json::Bool(record.Exec, "exec");
  return ParseChunks(record, std::move(entry));
}

std::vector<ManifestEntry> ParseFiles(ReleaseRecord& release) {
  Json::Expect(release.Files, "files", JsonKind::Array);
  if (release.FileList.Refusal) throw *release.FileList.Refusal;
  return std::move(release.FileList.Entries);
}

PlatformRelease ParsePlatform(PlatformRecord& record) {
  PlatformRelease release;
  release.MinLauncherBuild = Json::Long(record.MinLauncherBuild, "min_launcher_build");
  Json::Expect(record.Launcher.Self, "launcher", JsonKind::Object);
  release.Launcher.Build = Json::Long(record.Launcher.Build, "build");
  release.Launcher.Launch = Json::String(std::move(record.Launcher.Launch), "launch");
  release.Launcher.Files = ParseFiles(record.Launcher);
  ManifestRules::CheckEntries(release.Launcher.Files, release.Launcher.Launch);
  Json::Expect(record.Game.Self, "game", JsonKind::Object);
  release.Game.Version = Json::String(std::move(record.Game.Version), "version");
  if (!ManifestRules::IsValidVersion(release.Game.Version)) {
    throw ManifestRules::Invalid("version " + Quoted(release.Game.Version));
  }
  release.Game.Launch = Json::String(std::move(record.Game.Launch), "launch");
  release.Game.Files = ParseFiles(record.Game);
  ManifestRules::CheckEntries(release.Game.Files, release.Game.Launch);
  return release;
}

// The schema comes first so that a newer format is reported as such, whatever else it changed.
Manifest ParsePayload(PayloadRecord& record) {
  const std::int64_t schema = Json::Long(record.Schema, "schema");
  if (schema != 1) {
    throw ManifestRefusedException(ManifestRefusal::UnknownSchema,
                                   fmt::format("manifest schema {} is unknown to this launcher", schema));
  }
  Manifest manifest;
  manifest.Channel = Json::String(std::move(record.Channel), "channel");
  manifest.Sequence = Json::Long(record.Sequence, "sequence");
  manifest.Expires = Manifest::ParseExpires(Json::String(std::move(record.Expires), "expires"));
  Json::Expect(record.Platforms, "platforms", JsonKind::Object);
  for (PlatformRecord& platform : record.PlatformList) {
    manifest.Platforms.insert_or_assign(platform.Id, ParsePlatform(platform));
  }
  return manifest;
}

// Follows the scan, keeping what the records above hold. Members and elements of no interest
// are skipped whole: nothing of them is kept.
class PayloadEvents : public base::JsonEvents {
 public:
  PayloadRecord& Record() noexcept { return record_; }

  bool Null() override {
    Scalar(Type::Null);
    return true;
  }
  bool Bool(bool value) override {
    if (JsonValue* slot = Scalar(Type::Bool)) slot->Boolean = value;
    return true;
  }
  bool Number(const base::JsonNumber& number) override {
    if (JsonValue* slot = Scalar(Type::Number)) slot->Number = number.Value();
    return true;
  }
  bool String(const base::JsonText& text) override {
    if (JsonValue* slot = Scalar(text.Decodable() ? Type::String : Type::Undecodable); slot && text.Decodable()) {
      if (text.Escaped) {
        slot->Text = text.Decoded();
      } else {
        slot->Text.assign(text.Raw);
      }
    }
    return true;
  }
  bool Key(const base::JsonText& name) override {
    if (skip_ == 0) Aim(name.Text(scratch_));
    return true;
  }
  bool StartObject() override { return Start(Type::Object); }
  bool StartArray() override { return Start(Type::Array); }
  bool EndObject() override { return End(); }
  bool EndArray() override { return End(); }

 private:
  // What the next value is, when it is kept: its slot, and the part it opens when it is a
  // container of the kind the manifest wants there.
  struct Target {
    JsonValue* Slot = nullptr;
    std::optional<Frame> Opens;
    Type Wants = Type::Object;
  };

  void Aim(std::string_view name) {
    target_ = {};
    Frame& frame = frames_.back();
    switch (frame.Is) {
      case Role::Root:
        if (Is(name, "schema")) target_.Slot = &record_.Schema;
        if (Is(name, "channel")) target_.Slot = &record_.Channel;
        if (Is(name, "sequence")) target_.Slot = &record_.Sequence;
        if (Is(name, "expires")) target_.Slot = &record_.Expires;
        if (Is(name, "platforms")) target_ = {&record_.Platforms, Frame{Role::Platforms}, Type::Object};
        return;
      case Role::Platforms: {
        PlatformRecord& platform = record_.PlatformList.emplace_back();
        platform.Id = name;
        target_ = {&platform.Self, Frame{Role::Platform, &platform}, Type::Object};
        return;
      }
      case Role::Platform:
        if (Is(name, "min_launcher_build")) target_.Slot = &frame.Platform->MinLauncherBuild;
        if (Is(name, "launcher")) AimAtRelease(Role::Launcher, frame.Platform->Launcher);
        if (Is(name, "game")) AimAtRelease(Role::Game, frame.Platform->Game);
        return;
      case Role::Launcher:
      case Role::Game: {
        ReleaseRecord& release = *frame.Release;
        if (Is(name, "build") && frame.Is == Role::Launcher) target_.Slot = &release.Build;
        if (Is(name, "version") && frame.Is == Role::Game) target_.Slot = &release.Version;
        if (Is(name, "launch")) target_.Slot = &release.Launch;
        if (Is(name, "files")) target_ = {&release.Files, Frame{Role::Files, nullptr, &release}, Type::Array};
        return;
      }
      case Role::Entry:
        if (Is(name, "path")) target_.Slot = &entry_.Path;
        if (Is(name, "symlink")) target_.Slot = &entry_.Symlink;
        if (Is(name, "size")) target_.Slot = &entry_.Size;
        if (Is(name, "sha256")) target_.Slot = &entry_.Sha256;
        if (Is(name, "exec")) target_.Slot = &entry_.Exec;
        if (Is(name, "chunks")) target_ = {&entry_.Chunks, Frame{Role::Chunks}, Type::Array};
        return;
      case Role::Chunk:
        if (Is(name, "size")) target_.Slot = &entry_.ChunkList.back().Size;
        if (Is(name, "sha256")) target_.Slot = &entry_.ChunkList.back().Sha256;
        return;
      case Role::Files:
      case Role::Chunks: return;
    }
  }

  void AimAtRelease(Role role, ReleaseRecord& release) {
    target_ = {&release.Self, Frame{role, nullptr, &release}, Type::Object};
  }

  // An element of an array the manifest reads, which is `type`: the target it gets.
  void AimAtElement(Type type) {
    target_ = {};
    Frame& frame = frames_.back();
    if (frame.Is == Role::Files) {
      FilesRecord& files = frame.Release->FileList;
      if (files.Refusal) return;  // only the first faulty entry counts: later ones are skipped
      if (type != Type::Object) {
        Refuse(files, ManifestRules::Invalid("a file entry isn't an object"));
        return;
      }
      entry_.Clear();
      target_.Opens = Frame{Role::Entry};
    } else if (frame.Is == Role::Chunks) {
      entry_.ChunkList.push_back({type == Type::Object, {}, {}});
      if (type == Type::Object) target_.Opens = Frame{Role::Chunk};
    }
  }

  bool InArray() const noexcept {
    return !frames_.empty() && (frames_.back().Is == Role::Files || frames_.back().Is == Role::Chunks);
  }

  // The slot a scalar fills, if it is kept.
  JsonValue* Scalar(Type type) {
    if (skip_ > 0 || frames_.empty()) return nullptr;
    if (InArray()) AimAtElement(type);
    JsonValue* slot = target_.Slot;
    if (slot != nullptr) slot->Kind = type;
    target_ = {};
    return slot;
  }

  bool Start(Type type) {
    if (skip_ > 0) {
      ++skip_;
      return true;
    }
    if (frames_.empty()) {
      if (type == Type::Object) {
        frames_.push_back(Frame{Role::Root});
      } else {
        ++skip_;  // no manifest: the strict pass refuses it
      }
      return true;
    }
    if (InArray()) AimAtElement(type);
    if (target_.Slot != nullptr) target_.Slot->Kind = type;
    if (target_.Opens && target_.Wants == type) {
      frames_.push_back(*target_.Opens);
    } else {
      ++skip_;
    }
    target_ = {};
    return true;
  }

  bool End() {
    if (skip_ > 0) {
      --skip_;
      return true;
    }
    const Frame ended = frames_.back();
    frames_.pop_back();
    if (ended.Is == Role::Entry) FinishEntry();
    if (ended.Is == Role::Files) ended.Release->FileList.Gather();
    return true;
  }

  void FinishEntry() {
    FilesRecord& files = frames_.back().Release->FileList;
    try {
      files.Add(ParseEntry(entry_));
    } catch (const ManifestRefusedException& refusal) {
      Refuse(files, refusal);
    }
  }

  static void Refuse(FilesRecord& files, const ManifestRefusedException& refusal) {
    files.Refusal = refusal;
    files.Blocks = {};
    files.Count = 0;
    files.Entries = {};
  }

  PayloadRecord record_;
  EntryRecord entry_;
  std::vector<Frame> frames_;
  Target target_;
  int skip_ = 0;  // depth inside a value of no interest
  std::string scratch_;
};

}  // namespace

Manifest ManifestReader::Read(std::vector<std::uint8_t>&& payload) {
  PayloadEvents events;
  ManifestJson::Scan(std::string_view(reinterpret_cast<const char*>(payload.data()), payload.size()), "the manifest",
                     events);
  Manifest manifest = ParsePayload(events.Record());
  manifest.Payload = std::move(payload);
  return manifest;
}

}  // namespace velkorand::launcher::core::updates
