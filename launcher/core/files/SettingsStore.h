#pragma once
// Reads and writes the user's settings.json. Reading never throws for a missing, unreadable or
// malformed file: it answers a reading with a problem text, and such a file is never touched for
// the rest of the run. Saving blocks (it writes through Durable): run it off the UI thread.
// Saves are serialised by one process-wide lock, and a save reads the reading under it, so the
// UI thread changes a shared LoadedSettings only while holding SaveLock().
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "launcher/core/files/Durable.h"
#include "launcher/core/files/LauncherSettings.h"

namespace velkorand::launcher::core::files {

class SettingsStore {
 public:
  SettingsStore(std::string settingsFile, const Durable& durable = Durable::Default());

  // Reads settings.json; never throws.
  LoadedSettings Load() const;
  // The parsing half of Load: the file's text to a reading.
  static LoadedSettings Read(std::string_view text);
  // Writes `loaded.Settings` into `loaded.Json` (in place) and the file; throws on failure.
  void Save(LoadedSettings& loaded) const;

  // Whether `key` of `object` is usable as a string (absent, null or a string), and the string.
  static std::pair<bool, std::optional<std::string>> TryString(const nlohmann::ordered_json& object,
                                                               std::string_view key);
  // Walks the whole tree. The strict reader builds every node while parsing, so a malformed
  // tree has already been refused by the time this runs; it stays for callers that build trees.
  static void Materialise(const nlohmann::ordered_json& tree);
  // The reading of a file that can't be used: defaults, a problem, not writable.
  static LoadedSettings Unreadable(std::string_view reason);

  // The one lock around every save of settings.json in this process.
  static std::mutex& SaveLock();

  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  const Durable& durable_;
};

}  // namespace velkorand::launcher::core::files
