#pragma once
// Finds the executable of the checkout's build tool ("dotnet"), which comes from outside this
// system: on PATH, in DOTNET_ROOT, then where its installers put it on each operating system.
// Pure functions over the environment and file tests they are given; safe from any thread.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkorand::launcher::core::launch {

class BuildToolSearch {
 public:
  using Environment = std::function<std::optional<std::string>(std::string_view name)>;
  using FileExists = std::function<bool(const std::string& path)>;

  // `os`: 0 Windows, 1 macOS, 2 Linux. The first candidate file that exists, or none.
  static std::optional<std::string> Find(int os, const Environment& environment, const std::string& home,
                                         const FileExists& exists);
  // The candidate folders in the order they are tried, relative ones included.
  static std::vector<std::string> Places(int os, const Environment& environment, const std::string& home);
  // "dotnet.exe" on Windows, "dotnet" elsewhere.
  static std::string Executable(int os);
  // Whether a folder is absolute on `os`: a drive letter, ":" and a separator, or "\\", on
  // Windows; a leading "/" elsewhere.
  static bool IsAbsolute(int os, std::string_view folder);
};

}  // namespace velkorand::launcher::core::launch
