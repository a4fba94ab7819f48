/*
 * Keeps an accepted release from being replaced by an older or altered one: Seen condenses a
 * manifest to its sequence and payload hash, and Check holds a later manifest against such a
 * record. Nothing is stored here, so the caller keeps the record between calls.
 */
#include "launcher/core/updates/SequenceRule.h"

#include <fmt/format.h>

#include "launcher/core/base/Sha256.h"
#include "launcher/core/updates/ManifestRefusedException.h"

namespace velkorand::launcher::core::updates {

SeenManifest SequenceRule::Seen(const Manifest& manifest) {
  return {manifest.Sequence, base::Sha256::Hex(std::span(manifest.Payload))};
}

void SequenceRule::Check(const Manifest& manifest, const std::optional<SeenManifest>& seen) {
  // With 7 seen, 8 passes here, 6 is refused below, and 7 passes only if its payload hash matches;
  // with nothing seen, any sequence passes.
  if (!seen || manifest.Sequence > seen->Sequence) return;
  if (manifest.Sequence < seen->Sequence) {
    throw ManifestRefusedException(
        ManifestRefusal::OlderSequence,
        fmt::format("sequence {} is lower than {}, accepted before: the manifest may have been replayed",
                    manifest.Sequence, seen->Sequence));
  }
  if (base::Sha256::Hex(std::span(manifest.Payload)) == seen->PayloadSha256) return;
  throw ManifestRefusedException(
      ManifestRefusal::OlderSequence,
      fmt::format("sequence {} was accepted before with other contents: the manifest may have been tampered with",
                  manifest.Sequence));
}

}  // namespace velkorand::launcher::core::updates
