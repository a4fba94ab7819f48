#pragma once
// Where the game engine keeps the game's logs: the user-data folder of the project "Velkorand".
// Pure functions, safe from any thread.
#include <string>
#include <string_view>

#include "launcher/core/files/LauncherPaths.h"

namespace velkorand::launcher::core::logs {

class GameLogFolder {
 public:
  // The game's log folder on this machine.
  static std::string Current();

  // The folder for `os`, given the home folder, the roaming application-data folder and a reader
  // of environment variables.
  static std::string Resolve(int os, std::string_view home, std::string_view roaming,
                             const files::LauncherPaths::Environment& env);
};

}  // namespace velkorand::launcher::core::logs
