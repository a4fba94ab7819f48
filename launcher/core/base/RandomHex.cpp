/*
 * Fills a buffer from OpenSSL's random generator and encodes it as hex text.
 */
#include "launcher/core/base/RandomHex.h"

#include <span>
#include <vector>

#include <openssl/rand.h>

#include "launcher/core/base/Hex.h"
#include "launcher/core/base/IoError.h"

namespace velkorand::launcher::core::base {

std::string RandomHex(std::size_t bytes) {
  std::vector<unsigned char> random(bytes);
  // For zero bytes the generator isn't asked, so it can't fail.
  if (bytes > 0 && RAND_bytes(random.data(), static_cast<int>(bytes)) != 1) {
    throw IoError("the random source failed");
  }
  return Hex::Lower(std::span(random.data(), random.size()));
}

}  // namespace velkorand::launcher::core::base
