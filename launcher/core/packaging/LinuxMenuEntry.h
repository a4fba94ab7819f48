#pragma once
// The launcher's entry in the desktop's application menu on Linux: the desktop file
// "velkorand-launcher.desktop" in the user's applications folder, which the launcher's package
// puts there (the file name is the window class, so the desktop matches windows to it). The
// uninstall removes it when there is one, so no menu entry is left pointing at removed files.
// Blocking; any thread.
#include <string>
#include <string_view>

#include "launcher/core/files/LauncherPaths.h"

namespace velkorand::launcher::core::packaging {

class LinuxMenuEntry {
 public:
  static constexpr std::string_view FileName = "velkorand-launcher.desktop";

  // In the applications folder of XDG_DATA_HOME (when set and absolute), else of
  // home/.local/share.
  static std::string PathFor(const std::string& home, const files::LauncherPaths::Environment& env);

  // Deletes the entry itself (a link is deleted, never its target); nothing when there is none.
  // Throws base::IoError when it is there and can't be deleted.
  static void Remove(const std::string& path);
};

}  // namespace velkorand::launcher::core::packaging
