#include "launcher/core/base/RandomHex.h"

#include <vector>

#include <openssl/rand.h>

#include "launcher/core/base/IoError.h"

namespace velkorand::launcher::core::base {

std::string RandomHex(std::size_t bytes) {
  std::vector<unsigned char> random(bytes);
  if (bytes > 0 && RAND_bytes(random.data(), static_cast<int>(bytes)) != 1) {
    throw IoError("the random source failed");
  }
  static constexpr char digits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * bytes);
  for (unsigned char b : random) {
    hex += digits[b >> 4];
    hex += digits[b & 0xF];
  }
  return hex;
}

}  // namespace velkorand::launcher::core::base
