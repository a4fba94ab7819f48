#pragma once
// The anti-rollback rule: a correctly signed manifest is still refused when its sequence is lower
// than the one accepted before for its origin and channel, or equal with other contents. Pure
// functions, safe from any thread.
#include <cstdint>
#include <optional>
#include <string>

#include "launcher/core/updates/Manifest.h"

namespace velkorand::launcher::core::updates {

struct SeenManifest {
  std::int64_t Sequence = 0;
  std::string PayloadSha256;  // 64 lower-case hex digits over the signed payload, not the envelope

  bool operator==(const SeenManifest&) const = default;
};

class SequenceRule {
 public:
  static SeenManifest Seen(const Manifest& manifest);
  // Throws ManifestRefusedException (OlderSequence); nothing seen accepts any sequence.
  static void Check(const Manifest& manifest, const std::optional<SeenManifest>& seen);
};

}  // namespace velkorand::launcher::core::updates
