#pragma once
// The user's settings and a reading of settings.json. Plain values; a LoadedSettings is shared
// by the UI thread and the saving worker only under SettingsStore::FieldsLock().
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "launcher/core/base/StrictJson.h"

namespace velkorand::launcher::core::files {

// Absent means not set.
struct LauncherSettings {
  std::optional<std::string> DataRoot;       // "dataRoot"
  std::optional<std::string> Channel;        // "channel"
  std::optional<std::string> Server;         // "server"
  std::optional<std::string> LaunchOptions;  // "launchOptions"

  bool operator==(const LauncherSettings&) const = default;
};

struct LoadedSettings {
  LauncherSettings Settings;
  // The whole file as read, so keys this launcher does not know survive a save.
  nlohmann::ordered_json Json;
  // What the user is told about the file; none when all is well.
  std::optional<std::string> Problem;
  // Whether SettingsStore::Save may write the file.
  bool Writable = false;
  // The exact text of numbers in Json that a rewrite would otherwise change ("1.50").
  base::JsonNumberTexts NumberTexts;

  bool operator==(const LoadedSettings&) const = default;
};

}  // namespace velkorand::launcher::core::files
