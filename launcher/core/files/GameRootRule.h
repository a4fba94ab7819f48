#pragma once
// Decides whether a folder may serve as the game data root: install, repair, clean-up and the
// uninstall delete inside it, so it must never be "/", the home folder or one of the home
// folder's ancestors. The answer rests on what the kernel opens (device and inode), never on
// the path's text, so "..", links and bind mounts can't pass one off as another. Stateless;
// blocking (it opens folders); any thread.
#include <optional>
#include <string>

namespace velkorand::launcher::core::files {

struct GameRootChoice {
  std::string Root;                 // the game data root in use
  std::optional<std::string> Note;  // why the root in the settings isn't used; none when it is

  bool operator==(const GameRootChoice&) const = default;
};

class GameRootRule {
 public:
  // Why `root` can't be a game data root (absolute, not empty, not "/", not the home folder or
  // one of its ancestors), or none when it can. A root that doesn't exist yet is judged by what
  // it will be: a new folder below an existing one is allowed, one reached through ".." is not.
  static std::optional<std::string> Refusal(const std::string& root, const std::string& home);
  // Whether the folder open as `fd` is "/", the home folder or one of its ancestors.
  static bool IsHomeOrAbove(int fd, const std::string& home);
  // The root in use: the setting when the rule allows it, else the default with a note.
  static GameRootChoice Choose(const std::optional<std::string>& setting, const std::string& defaultRoot,
                               const std::string& home);
};

}  // namespace velkorand::launcher::core::files
