#pragma once
// Remembers, per downloads origin and channel, the highest manifest sequence accepted and the
// SHA-256 of that payload, in manifest-sequence.json in the settings folder. Loaded once when
// made and rewritten on every record. It has no lock of its own: its one user, the game
// installer, calls it under its run lock (the constructor runs before any run).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/core/files/Durable.h"
#include "launcher/core/updates/SequenceRule.h"

namespace velkorand::launcher::core::updates {

class SequenceStore {
 public:
  using Log = std::function<void(std::string_view line)>;

  static constexpr std::string_view FileName = "manifest-sequence.json";

  struct Entry {
    std::string Key;  // the origin's key
    std::string Channel;
    std::string PayloadSha256;
    std::int64_t Sequence = 0;

    bool operator==(const Entry&) const = default;
  };

  // Sweeps leftover temporaries of the file, then loads it. `log` takes whole lines.
  explicit SequenceStore(const std::string& folder, const files::Durable& durable = files::Durable::Default(),
                         Log log = {});

  std::optional<SeenManifest> Get(std::string_view origin, std::string_view channel) const;

  // Replaces the entry of that origin and channel and rewrites the file; throws the write's error.
  void Record(std::string_view origin, const std::string& channel, const std::string& payloadSha256,
              std::int64_t sequence);

  // Scheme, host and port (none when it is the scheme's default), lower case: two spellings of
  // one origin share their entries. Throws std::invalid_argument for what is no absolute URI.
  static std::string Key(std::string_view origin);

  // The entries of a file's bytes, in file order; throws for content that can't be used.
  static std::vector<Entry> Read(std::string_view bytes);

  const std::string& Path() const noexcept { return path_; }
  const std::vector<Entry>& Entries() const noexcept { return entries_; }

 private:
  void Load();
  void StartAfresh(const std::string& reason);
  void Write() const;

  std::string path_;
  const files::Durable& durable_;
  Log log_;
  std::vector<Entry> entries_;
  // Cleared when the file could not be read: writing would erase what it holds.
  bool mayWrite_ = true;
};

}  // namespace velkorand::launcher::core::updates
