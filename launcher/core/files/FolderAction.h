#pragma once
// How a folder is shown in the desktop's file manager, and whether it can be yet. Immutable
// values; any thread may use them. Starting the opener blocks only for the spawn itself.
#include <functional>
#include <string>
#include <vector>

namespace velkorand::launcher::core::files {

struct OpenCommand {
  std::string FileName;                // the program to start
  std::vector<std::string> Arguments;  // its arguments

  bool operator==(const OpenCommand&) const = default;
};

struct FolderState {
  bool CanOpen = false;
  std::string Reason;  // empty when the folder can be opened

  bool operator==(const FolderState&) const = default;
};

class FolderAction {
 public:
  // Windows "explorer.exe", macOS "open", any other system "xdg-open"; the folder is the only argument.
  static OpenCommand Command(int os, const std::string& folder);

  // Whether the folder exists by `exists`, else "Not created yet".
  static FolderState State(const std::string& folder, const std::function<bool(const std::string&)>& exists);

  // Starts the command directly (no shell) and reaps it when it ends; throws IoError when it
  // can't be started.
  static void Open(const OpenCommand& command);
};

}  // namespace velkorand::launcher::core::files
