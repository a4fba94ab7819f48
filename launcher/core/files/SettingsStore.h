#pragma once
// Reads and writes the user's settings.json. Reading never throws for a missing, unreadable or
// malformed file: it answers a reading with a problem text, and such a file is never touched for
// the rest of the run. Saving blocks (it writes through Durable): run it off the UI thread.
//
// A LoadedSettings shared by the UI thread and saving workers is guarded by FieldsLock(), a lock
// held only to change or copy its fields, never around disk I/O, so the UI never waits for the
// disk. Save copies the reading under it and writes the copy under a lock of its own that
// serialises saves; callers take no lock around Save:
//   { std::lock_guard fields(SettingsStore::FieldsLock()); loaded.Settings.Server = id; }  // UI thread
//   store.Save(loaded);                                                                  // worker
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
  // Takes FieldsLock() itself: never call it holding that lock.
  void Save(LoadedSettings& loaded) const;

  // Whether `key` of `object` is usable as a string (absent, null or a string), and the string.
  static std::pair<bool, std::optional<std::string>> TryString(const nlohmann::ordered_json& object,
                                                               std::string_view key);
  // Walks the whole tree. The strict reader builds every node while parsing, so a malformed
  // tree has already been refused by the time this runs; it stays for callers that build trees.
  static void Materialise(const nlohmann::ordered_json& tree);
  // The reading of a file that can't be used: defaults, a problem, not writable.
  static LoadedSettings Unreadable(std::string_view reason);

  // The small lock around every change and copy of a shared LoadedSettings.
  static std::mutex& FieldsLock();

  const std::string& Path() const { return path_; }

 private:
  // Serialises the saves of settings.json in this process; only Save takes it.
  static std::mutex& SaveLock();

  std::string path_;
  const Durable& durable_;
};

}  // namespace velkorand::launcher::core::files
