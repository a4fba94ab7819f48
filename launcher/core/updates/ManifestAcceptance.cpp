/*
 * Chains the checks that a fetched envelope must pass before its manifest is returned, and maps
 * the machine to the platform names used in manifests. ArchitectureOf turns a uname name into an
 * Architecture, and PlatformId joins that with the operating system number. Nothing is stored
 * here.
 */
#include "launcher/core/updates/ManifestAcceptance.h"

#include <sys/utsname.h>

#include "launcher/core/updates/ManifestEnvelope.h"

namespace velkorand::launcher::core::updates {

std::optional<std::string> ManifestAcceptance::PlatformId(int os, Architecture architecture) {
  switch (os) {
    case 0:
      if (architecture == Architecture::X64) return "windows-x64";
      return std::nullopt;
    case 1:
      if (architecture == Architecture::X64) return "macos-x64";
      if (architecture == Architecture::Arm64) return "macos-arm64";
      return std::nullopt;
    case 2:
      if (architecture == Architecture::X64) return "linux-x64";
      if (architecture == Architecture::Arm64) return "linux-arm64";
      return std::nullopt;
    default: return std::nullopt;
  }
}

Architecture ManifestAcceptance::ArchitectureOf(std::string_view machine) {
  // The exact names must be tested before the "arm" prefix below, which would otherwise take
  // "arm64" for 32-bit Arm; "armv7l" is meant to reach it.
  if (machine == "x86_64" || machine == "amd64") return Architecture::X64;
  if (machine == "aarch64" || machine == "arm64") return Architecture::Arm64;
  if (machine == "i386" || machine == "i486" || machine == "i586" || machine == "i686") return Architecture::X86;
  if (machine.starts_with("arm")) return Architecture::Arm;
  return Architecture::Other;
}

Architecture ManifestAcceptance::OsArchitecture() {
  utsname name{};
  // A failed uname gives Other, for which PlatformId has no platform on any system.
  if (uname(&name) != 0) return Architecture::Other;
  return ArchitectureOf(name.machine);
}

Manifest ManifestAcceptance::Accept(std::span<const std::uint8_t> envelope, std::span<const TrustedKey> trusted,
                                    const std::string& channel, std::chrono::system_clock::time_point now,
                                    const std::optional<SeenManifest>& seen) {
  // The signature is verified before the payload is parsed, so Manifest::Parse doesn't see
  // unsigned bytes.
  Manifest manifest = Manifest::Parse(ManifestEnvelope::VerifiedPayload(envelope, trusted));
  Manifest::CheckFor(manifest, channel, now);
  SequenceRule::Check(manifest, seen);
  return manifest;
}

}  // namespace velkorand::launcher::core::updates
