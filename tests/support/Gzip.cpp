/*
 * Hands compression to the release packer's own Gzip, and draws noise from std::mt19937, whose
 * sequence for a given seed the C++ standard fixes.
 */
#include "tests/support/Gzip.h"

#include <random>

#include "tools/release-packer/Gzip.h"

namespace velkorand::tests {

std::string Gzip(std::string_view bytes, int level) { return tools::Gzip::Compress(bytes, level); }

std::string NoiseBytes(std::size_t size, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xff);
  return bytes;
}

}  // namespace velkorand::tests
