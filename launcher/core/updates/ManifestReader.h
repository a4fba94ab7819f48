#pragma once
// Reads a manifest payload in one pass over its text, without a tree: only the members the
// manifest is made of are kept, each file entry becomes its record as soon as it has been read,
// and members the manifest ignores are checked as strict JSON but never built. So a release of
// 100 000 files costs little more than its records, and a payload padded with a huge ignored
// array costs nothing but the time to read it.
//
// The refusals, their words and the order of the checks are those of reading a tree: the whole
// text is strict JSON first, then "schema", "channel", "sequence", "expires" and every platform
// in document order (its minimum launcher build, the launcher release and then the game release,
// each with its entries in order and then the release rules). Pure functions, safe from any
// thread.
#include <cstdint>
#include <vector>

#include "launcher/core/updates/Manifest.h"

namespace velkorand::launcher::core::updates {

class ManifestReader {
 public:
  // Throws ManifestRefusedException; the manifest keeps `payload` as its Payload.
  static Manifest Read(std::vector<std::uint8_t>&& payload);
};

}  // namespace velkorand::launcher::core::updates
