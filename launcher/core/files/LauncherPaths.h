#pragma once
// Where the launcher keeps its files on each operating system. Computed once at start-up and
// handed to everyone who needs a folder; immutable, so any thread may read it.
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "launcher/core/base/BuildConfig.h"

namespace velkorand::launcher::core::files {

struct LauncherPaths {
  std::string Settings;         // settings.json, launcher.lock, grants.json, running-games/
  std::string DefaultDataRoot;  // the game data root when settings.json names none
  std::string Logs;             // launcher.log and the earlier runs' logs
  std::string SettingsFile;     // Settings + "settings.json"

  bool operator==(const LauncherPaths&) const = default;

  using Environment = std::function<std::optional<std::string>(std::string_view name)>;

  // 0 Windows, 1 macOS, 2 Linux: fixed when the launcher is built, never detected at run time.
  static constexpr int CurrentOs = base::BuildOs;

  // The folders of this machine for this user.
  static LauncherPaths Current();

  // The folders for `os`, given the home folder, the local application-data folder and a reader
  // of environment variables (a parameter so the rules can be exercised without the real ones).
  static LauncherPaths Resolve(int os, std::string_view home, std::string_view local, const Environment& env);

  // `base` without its trailing separators, then separator + part for each part; parts are kept as given.
  static std::string Join(char separator, std::string_view base, std::initializer_list<std::string_view> parts);

  // The separator of `os`: '\\' on Windows, '/' elsewhere.
  static char SeparatorOf(int os) { return os == 0 ? '\\' : '/'; }

  // The process environment as an Environment.
  static std::optional<std::string> ProcessEnvironment(std::string_view name);
  // The user's home folder: HOME, else the password database.
  static std::string HomeFolder();
  // The user's local application-data folder: XDG_DATA_HOME when absolute, else home + .local/share.
  static std::string LocalApplicationData();
};

}  // namespace velkorand::launcher::core::files
