#pragma once
// Removes the installed game's folders, the launcher's bundle and launcher folder, and on request
// its logs and its settings with the remembered sign-in, in a fixed order that a second run can
// finish; refuses first when that is unsafe, and says exactly what is left when it stops. Run
// runs on one worker task, with the install machinery halted.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "launcher/core/files/LauncherPaths.h"

namespace velkorand::launcher::core::packaging {

struct UninstallChoice {
  bool Logs = false;      // also remove the logs folder
  bool Settings = false;  // also remove the settings folder and the launcher's keychain items

  bool operator==(const UninstallChoice&) const = default;
};

struct UninstallPlaces {
  std::string GameRoot;            // the game data root in use
  std::string LauncherDir;         // the launcher folder (on macOS the launcher state folder)
  std::string Logs;                // the launcher's logs folder
  std::string Settings;            // the settings folder
  std::string Home;                // the user's home folder
  std::optional<std::string> App;  // the application bundle, where there is one

  bool operator==(const UninstallPlaces&) const = default;
};

enum class UninstallOutcome : std::int32_t {
  Done = 0,
  Refused = 1,
  Failed = 2,
  AppLeft = 3,  // everything was removed except the bundle in the Applications folder
};

struct UninstallResult {
  UninstallOutcome Outcome = UninstallOutcome::Done;
  std::string Message;        // the user text; empty for Done
  bool LauncherGone = false;  // when it stopped, the launcher itself was already removed

  bool operator==(const UninstallResult&) const = default;
};

class LauncherUninstall {
 public:
  using Flag = std::function<bool()>;
  using Action = std::function<void()>;

  static constexpr std::string_view KeychainItems = "the launcher's Keychain items";

  // Game folder entries removed, in this order; nothing else of the game data root is touched.
  static constexpr std::string_view GameEntries[] = {"current", "previous", "manifests", "versions"};

  LauncherUninstall(UninstallPlaces places, Flag gameRunning, Flag holdsLock, Action removeMenuEntry,
                    Action releaseLock, Action removeKeychainItems = {});

  // Whether this launcher offers to uninstall itself: an installed build on macOS or Linux.
  static bool OfferedOn(int os, bool installed);

  // The places on Linux: the launcher folder and the settings and logs folders of this user.
  static UninstallPlaces LinuxPlaces(const std::string& home, const files::LauncherPaths::Environment& env,
                                     const std::string& gameRoot);

  // Errors of the checks other than the refusals themselves propagate.
  std::optional<UninstallResult> Refusal(const UninstallChoice& choice) const;
  UninstallResult Run(const UninstallChoice& choice);

  // A file or a link is deleted itself, never its target; a folder with everything in it.
  static void Remove(const std::string& path);
  static void RemoveRootTemporaries(const std::string& gameRoot);
  static bool IsTemporaryOf(std::string_view name, std::string_view target);
  // Never "/", the home folder or one of its ancestors, and never a link itself.
  static bool IsSafeGameRoot(const std::string& gameRoot, const std::string& home);
  // The path with every symbolic link of it resolved; throws base::IoError past 40 links deep.
  static std::string Resolved(const std::string& path, int depth = 0);
  static std::string UnsafeGameRoot(const std::string& gameRoot);
  // What is still to delete by hand once the uninstall stopped at `current`.
  static std::string Left(const UninstallPlaces& places, const std::string& current, const UninstallChoice& choice);

 private:
  // Steps 1 and 2 of the run, through one descriptor of the game root; `current` follows them.
  void RemoveGame(std::string& current) const;

  UninstallPlaces places_;
  Flag gameRunning_;
  Flag holdsLock_;
  Action removeMenuEntry_;
  Action releaseLock_;
  Action removeKeychainItems_;
};

}  // namespace velkorand::launcher::core::packaging
