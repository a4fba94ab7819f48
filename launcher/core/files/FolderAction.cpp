/*
 * Chooses the program that shows a folder from a system number and starts it detached; State
 * learns whether the folder exists only through the function passed in, so it does no file access
 * of its own.
 */
#include "launcher/core/files/FolderAction.h"

#include "launcher/core/base/ChildProcess.h"

namespace velkorand::launcher::core::files {

OpenCommand FolderAction::Command(int os, const std::string& folder) {
  switch (os) {
    case 0: return {"explorer.exe", {folder}};
    case 1: return {"open", {folder}};
    default: return {"xdg-open", {folder}};
  }
}

FolderState FolderAction::State(const std::string& folder, const std::function<bool(const std::string&)>& exists) {
  if (exists(folder)) return {true, ""};
  return {false, "Not created yet"};
}

void FolderAction::Open(const OpenCommand& command) {
  base::ChildProcess::StartDetached(command.FileName, command.Arguments);
}

}  // namespace velkorand::launcher::core::files
