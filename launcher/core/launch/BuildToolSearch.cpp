/*
 * Builds an ordered list of candidate folders from the environment and fixed places, then answers
 * the first absolute one that holds the executable. The environment and the file test are passed
 * in, and the order of the list decides which of several installations wins.
 */
#include "launcher/core/launch/BuildToolSearch.h"

#include "launcher/core/files/LauncherPaths.h"

namespace velkorand::launcher::core::launch {

std::string BuildToolSearch::Executable(int os) { return os == 0 ? "dotnet.exe" : "dotnet"; }

bool BuildToolSearch::IsAbsolute(int os, std::string_view folder) {
  if (os != 0) return folder.starts_with('/');
  if (folder.starts_with("\\\\")) return true;
  // On Windows "C:\sdk" passes, while "C:sdk" fails because its third character isn't a separator:
  // it is relative to the drive's current folder.
  const bool letter = !folder.empty() && ((folder[0] >= 'A' && folder[0] <= 'Z') || (folder[0] >= 'a' && folder[0] <= 'z'));
  return letter && folder.size() >= 3 && folder[1] == ':' && (folder[2] == '/' || folder[2] == '\\');
}

std::vector<std::string> BuildToolSearch::Places(int os, const Environment& environment, const std::string& home) {
  std::vector<std::string> places;
  const std::string path = environment("PATH").value_or("");
  const char split = os == 0 ? ';' : ':';
  std::size_t start = 0;
  // "/a::/b" gives "/a", "" and "/b", and an unset PATH gives one empty entry; Find drops the
  // empty ones as not absolute.
  for (std::size_t end = path.find(split); ; end = path.find(split, start)) {
    places.push_back(path.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  if (const std::optional<std::string> root = environment("DOTNET_ROOT"); root && !root->empty()) places.push_back(*root);
  const char separator = files::LauncherPaths::SeparatorOf(os);
  if (os == 0) {
    const std::optional<std::string> programs = environment("ProgramFiles");
    if (programs && !programs->empty()) places.push_back(files::LauncherPaths::Join(separator, *programs, {"dotnet"}));
  } else if (os == 1) {
    places.emplace_back("/usr/local/share/dotnet");
    places.emplace_back("/opt/homebrew/bin");
  } else {
    places.push_back(files::LauncherPaths::Join(separator, home, {".dotnet"}));
    places.emplace_back("/usr/share/dotnet");
    places.emplace_back("/usr/lib/dotnet");
  }
  return places;
}

std::optional<std::string> BuildToolSearch::Find(int os, const Environment& environment, const std::string& home,
                                                 const FileExists& exists) {
  const std::string name = Executable(os);
  for (std::string folder : Places(os, environment, home)) {
    if (!IsAbsolute(os, folder)) continue;
    while (!folder.empty() && (folder.back() == '/' || (os == 0 && folder.back() == '\\'))) folder.pop_back();
    // The trailing separators are gone by now, so "/usr/bin/" gives "/usr/bin/dotnet", and a bare
    // "/" has become empty and gives "/dotnet".
    const std::string candidate = folder + (os == 0 ? "\\" : "/") + name;
    if (exists(candidate)) return candidate;
  }
  return std::nullopt;
}

}  // namespace velkorand::launcher::core::launch
