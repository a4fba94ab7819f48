#pragma once
// Where the running macOS launcher was started from, relative to the installed bundle, and the
// canonical form of its program path. Pure functions over paths (the link resolver is given);
// any thread.
#include <cstdint>
#include <functional>
#include <string>

#include "launcher/core/packaging/LauncherRestart.h"

namespace velkorand::launcher::core::packaging {

enum class MacStartPlace : std::int32_t {
  Applications = 0,  // the installed program path
  Volumes = 1,       // a mounted volume, such as a disk image
  Translocated = 2,  // a quarantined copy the system runs from a random place
  Elsewhere = 3,
};

// The place's name, as the enumeration names it.
const char* NameOf(MacStartPlace place);

class MacStart {
 public:
  static constexpr const char* InstalledProgram = LauncherRestart::MacProgram;

  // Resolves every symbolic link of a path; may throw.
  using LinkResolver = std::function<std::string(const std::string& path)>;

  // The installed program path when `program` is it or a link resolving to it; else `program`.
  static std::string Canonical(const std::string& program, const LinkResolver& resolve);
  // Whether a build started from this (canonical) path must not run as the installed launcher.
  static bool Blocks(std::int32_t build, const std::string& canonicalProgram);
  static MacStartPlace PlaceOf(const std::string& program);
};

}  // namespace velkorand::launcher::core::packaging
