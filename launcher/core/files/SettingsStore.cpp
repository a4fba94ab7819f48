/*
 * Turns the text of settings.json into a LoadedSettings and writes one back. Load fetches the
 * bytes and passes them to Read, which ends either in a filled reading or in Unreadable; a missing
 * file gives Defaults instead. The parsed tree travels with the four typed settings, so keys the
 * launcher doesn't know survive a Save. Writable carries the verdict of the load to Save, which
 * refuses a reading without it.
 */
#include "launcher/core/files/SettingsStore.h"

#include <cerrno>
#include <limits>

#include "launcher/core/base/JsonWriter.h"
#include "launcher/core/base/RegularFile.h"
#include "launcher/core/base/Utf8.h"

namespace velkorand::launcher::core::files {
namespace {

using Json = nlohmann::ordered_json;

// The order is tied to the cases of SettingOf: Read and Save pair the two by index. A key added
// here needs its own case there, or it falls into the default and shares LaunchOptions.
constexpr std::string_view Keys[] = {"dataRoot", "channel", "server", "launchOptions"};

std::optional<std::string>& SettingOf(LauncherSettings& settings, std::size_t index) {
  switch (index) {
    case 0: return settings.DataRoot;
    case 1: return settings.Channel;
    case 2: return settings.Server;
    default: return settings.LaunchOptions;
  }
}

// The reading for a file that doesn't exist yet. Unlike Unreadable it is writable and has no
// problem text, so a later Save may create the file.
LoadedSettings Defaults() {
  LoadedSettings loaded;
  loaded.Json = Json::object({{"schema", 1}});
  loaded.Writable = true;
  return loaded;
}

// The first non-blank character of a JSON text.
char FirstToken(std::string_view text) {
  for (char c : text) {
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return c;
  }
  // Empty or blank text lands here; the result differs from '{', so callers treat it as no object.
  return '\0';
}

// The reason a text that the strict reader refused is unusable, in the order the checks are
// made: syntax first, then the top level, then repeated keys, then the strings' Unicode.
std::string RefusalReason(std::string_view text, const base::JsonReading& reading) {
  switch (reading.Problem) {
    case base::JsonProblem::NotUtf8: return "not UTF-8";
    // A repeated key can hide a worse fault, so the text is parsed again with repeats allowed. An
    // unclosed {"a":1,"a":2 is then "not JSON", and [{"a":1,"a":2}] is "not a JSON object". A lone
    // surrogate found by the second parse doesn't count, since the repeated key ranks before it.
    case base::JsonProblem::DuplicateKey: {
      base::JsonReadOptions lenient;
      lenient.RefuseDuplicateKeys = false;
      const base::JsonReading again = base::StrictJson::Parse(text, lenient);
      if (!again.Ok() && again.Problem != base::JsonProblem::LoneSurrogate) return "not JSON";
      if (FirstToken(text) != '{') return "not a JSON object";
      return "a key appears twice";
    }
    case base::JsonProblem::LoneSurrogate:
      return FirstToken(text) != '{' ? "not a JSON object" : "not valid Unicode";
    default: return "not JSON";
  }
}

}  // namespace

// The Durable is kept by reference, so one passed in must outlive the store.
SettingsStore::SettingsStore(std::string settingsFile, const Durable& durable)
    : path_(std::move(settingsFile)), durable_(durable) {}

// One mutex for the whole process: stores of different paths wait for each other too.
std::mutex& SettingsStore::SaveLock() {
  static std::mutex lock;
  return lock;
}

std::mutex& SettingsStore::FieldsLock() {
  static std::mutex lock;
  return lock;
}

// Settings stay unset and Writable is false, so a Save of this reading throws with the problem
// text before it reaches the disk.
LoadedSettings SettingsStore::Unreadable(std::string_view reason) {
  LoadedSettings loaded;
  loaded.Json = Json::object({{"schema", 1}});
  loaded.Problem = "settings.json can't be read (" + std::string(reason) +
                   "); the launcher uses its defaults and leaves the file alone";
  loaded.Writable = false;
  return loaded;
}

LoadedSettings SettingsStore::Load() const {
  std::string text;
  try {
    text = base::RegularFile::Read(path_);
  } catch (const base::IoError& error) {
    // Either code means there is no such file, which is a normal first run. Other failures, such
    // as denied permission, mean a file may be there that must not be overwritten.
    if (error.Code() == ENOENT || error.Code() == ENOTDIR) return Defaults();
    return Unreadable(error.what());
  }
  std::string_view content = text;
  // Drops a leading UTF-8 byte order mark, three bytes, so the parser starts at the JSON itself.
  if (content.starts_with("\xEF\xBB\xBF")) content.remove_prefix(3);
  if (!base::IsValidUtf8(content)) return Unreadable("not UTF-8");
  return Read(content);
}

LoadedSettings SettingsStore::Read(std::string_view text) {
  base::JsonReadOptions options;
  // The numbers' texts are kept for Save, which hands them to the writer along with the tree.
  options.KeepNumberTexts = true;
  base::JsonReading reading = base::StrictJson::Parse(text, options);
  if (!reading.Ok()) return Unreadable(RefusalReason(text, reading));
  const Json& tree = reading.Value;
  if (!tree.is_object()) return Unreadable("not a JSON object");
  Materialise(tree);

  const auto schema = tree.find("schema");
  // The type must be an integer: 1.5 and "1" are both refused.
  if (schema == tree.end() || !(schema->is_number_integer() || schema->is_number_unsigned())) {
    return Unreadable("no integer schema");
  }
  // Must come before the signed read: 18446744073709551615 would wrap to -1 there and be reported
  // as schema -1.
  if (schema->is_number_unsigned() && schema->get<std::uint64_t>() > std::numeric_limits<std::int32_t>::max()) {
    return Unreadable("no integer schema");
  }
  const std::int64_t wide = schema->get<std::int64_t>();
  // Guards the narrowing below; -3000000000, for example, stops here.
  if (wide < std::numeric_limits<std::int32_t>::min() || wide > std::numeric_limits<std::int32_t>::max()) {
    return Unreadable("no integer schema");
  }
  const auto number = static_cast<std::int32_t>(wide);
  if (number <= 0) return Unreadable("schema " + std::to_string(number));

  LoadedSettings loaded;
  for (std::size_t i = 0; i < std::size(Keys); ++i) {
    // One setting of the wrong type makes the whole file unreadable, so no half-filled reading is
    // returned. An absent or null key is fine and leaves its setting unset.
    auto [usable, value] = TryString(tree, Keys[i]);
    if (!usable) return Unreadable(std::string(Keys[i]) + " isn't a string");
    SettingOf(loaded.Settings, i) = std::move(value);
  }
  // Moved only now because `tree` and `schema` refer into reading.Value; neither may be used after
  // this line.
  loaded.Json = std::move(reading.Value);
  loaded.NumberTexts = std::move(reading.Numbers);
  if (number == 1) {
    loaded.Writable = true;
  } else {
    // A higher schema, such as 2, still supplies its settings, but Save will throw this text
    // rather than write schema 1 over it.
    loaded.Problem = "settings.json is from a newer launcher (schema " + std::to_string(number) +
                     "); this one reads it but won't change it";
    loaded.Writable = false;
  }
  return loaded;
}

void SettingsStore::Save(LoadedSettings& loaded) const {
  // Saves run one at a time and each copies the fields as it begins, so the file ends with the
  // newest copy. The UI's lock is held only for the copies, never while the disk is busy.
  std::lock_guard save(SaveLock());
  LoadedSettings copy;
  {
    std::lock_guard fields(FieldsLock());
    copy = loaded;
  }
  // Checked on the copy, before anything is changed in `loaded` or on disk.
  if (!copy.Writable) throw std::logic_error(copy.Problem.value_or("settings.json can't be changed"));
  Json& tree = copy.Json;
  // A reading built by hand may hold no object, and keys can't be set on other kinds of tree.
  if (!tree.is_object()) tree = Json::object();
  tree["schema"] = 1;
  for (std::size_t i = 0; i < std::size(Keys); ++i) {
    const std::string key(Keys[i]);
    const std::optional<std::string>& value = SettingOf(copy.Settings, i);
    if (value) {
      tree[key] = *value;
    } else {
      // An unset setting loses its key instead of being written as null; TryString reads both the
      // same way.
      tree.erase(key);
    }
  }
  base::JsonWriteOptions options;
  options.Indented = true;
  options.Escaping = base::JsonEscaping::Ascii;
  // Points into `copy`, which lives until Save returns, so it is valid throughout the write.
  options.Numbers = &copy.NumberTexts;
  const std::string bytes = base::JsonWriter::Write(tree, options);
  {
    // The tree keeps the keys' places as written, for the next save.
    std::lock_guard fields(FieldsLock());
    // Only the tree goes back. Copying Settings too would undo a change the UI made since the copy
    // was taken.
    loaded.Json = std::move(tree);
  }
  try {
    durable_.WriteAtomically(path_, bytes);
  } catch (const HeldFileException&) {
    // The held-file exception stays nested inside the readable message; other failures of the
    // write pass through unchanged.
    std::throw_with_nested(
        base::IoError("can't save settings.json: another program has it open; close it and try again"));
  }
}

// The flag tells a wrong type from a missing value: {true, nullopt} is absent or null, {false,
// nullopt} is something like a number.
std::pair<bool, std::optional<std::string>> SettingsStore::TryString(const Json& object, std::string_view key) {
  const auto found = object.find(std::string(key));
  if (found == object.end() || found->is_null()) return {true, std::nullopt};
  if (!found->is_string()) return {false, std::nullopt};
  return {true, found->get<std::string>()};
}

// Recursion goes as deep as the tree is nested; scalars and empty containers end it.
void SettingsStore::Materialise(const Json& tree) {
  if (tree.is_object() || tree.is_array()) {
    for (const Json& child : tree) Materialise(child);
  }
}

}  // namespace velkorand::launcher::core::files
