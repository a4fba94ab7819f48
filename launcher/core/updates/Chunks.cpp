/*
 * Hashes a prefix of the given bytes and compares the hex text exactly, so an upper-case name
 * never matches.
 */
#include "launcher/core/updates/Chunks.h"

#include "launcher/core/base/Sha256.h"

namespace velkorand::launcher::core::updates {

bool Chunks::HashMatches(std::span<const std::uint8_t> bytes, std::size_t length, std::string_view sha256) {
  if (length > bytes.size()) return false;
  return base::Sha256::Hex(bytes.first(length)) == sha256;
}

}  // namespace velkorand::launcher::core::updates
