/*
 * Compares program paths with the installed one as text, ignoring ASCII case. Blocks touches no
 * file and follows no link, so it relies on its caller passing the result of Canonical, while
 * PlaceOf takes the path as it was given.
 */
#include "launcher/core/packaging/MacStart.h"

#include "launcher/core/packaging/OrdinalText.h"

namespace velkorand::launcher::core::packaging {

const char* NameOf(MacStartPlace place) {
  switch (place) {
    case MacStartPlace::Applications: return "Applications";
    case MacStartPlace::Volumes: return "Volumes";
    case MacStartPlace::Translocated: return "Translocated";
    case MacStartPlace::Elsewhere: return "Elsewhere";
  }
  return "";
}

std::string MacStart::Canonical(const std::string& program, const LinkResolver& resolve) {
  if (OrdinalText::EqualsIgnoringCase(program, InstalledProgram)) return InstalledProgram;
  try {
    // The installed path is the one resolved, so a program reported under the target of an
    // installed link matches too. An empty resolver skips this step.
    if (resolve && OrdinalText::EqualsIgnoringCase(resolve(InstalledProgram), program)) return InstalledProgram;
  } catch (...) {
    // A resolver that fails leaves the path as it was given.
  }
  return program;
}

bool MacStart::Blocks(std::int32_t build, const std::string& canonicalProgram) {
  // Build 1 is let through from anywhere.
  return build != 1 && !OrdinalText::EqualsIgnoringCase(canonicalProgram, InstalledProgram);
}

MacStartPlace MacStart::PlaceOf(const std::string& program) {
  if (OrdinalText::EqualsIgnoringCase(program, InstalledProgram)) return MacStartPlace::Applications;
  // Tested before the volume prefix, so a path that matches both counts as Translocated.
  if (OrdinalText::ContainsIgnoringCase(program, "/AppTranslocation/")) return MacStartPlace::Translocated;
  if (OrdinalText::StartsWithIgnoringCase(program, "/Volumes/")) return MacStartPlace::Volumes;
  return MacStartPlace::Elsewhere;
}

}  // namespace velkorand::launcher::core::packaging
