#pragma once
// The one road by which a fetched manifest is trusted: signature, payload, channel and expiry,
// then the anti-rollback rule. Also names this computer's platform in manifests. Pure functions,
// safe from any thread.
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "launcher/core/updates/Manifest.h"
#include "launcher/core/updates/SequenceRule.h"
#include "launcher/core/updates/TrustedKey.h"

namespace velkorand::launcher::core::updates {

enum class Architecture : std::int32_t { X86 = 0, X64 = 1, Arm = 2, Arm64 = 3, Other = 4 };

class ManifestAcceptance {
 public:
  // `os`: 0 Windows, 1 macOS, 2 Linux. None where no release is built for the pair.
  static std::optional<std::string> PlatformId(int os, Architecture architecture);

  // The processor architecture of the operating system (the kernel's, from uname), which a
  // 32-bit or emulated launcher process would misreport about itself.
  static Architecture OsArchitecture();
  // The architecture a uname machine name stands for ("x86_64", "aarch64", ...).
  static Architecture ArchitectureOf(std::string_view machine);

  // Throws ManifestRefusedException with the first check that fails. Recording the accepted
  // manifest in the sequence store is the caller's next step.
  static Manifest Accept(std::span<const std::uint8_t> envelope, std::span<const TrustedKey> trusted,
                         const std::string& channel, std::chrono::system_clock::time_point now,
                         const std::optional<SeenManifest>& seen);
};

}  // namespace velkorand::launcher::core::updates
