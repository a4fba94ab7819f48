#include "launcher/core/base/Sha256.h"

#include <stdexcept>

#include <openssl/evp.h>

#include "launcher/core/base/Hex.h"
#include "launcher/core/base/OpenSslError.h"

namespace velkorand::launcher::core::base {

Sha256::Digest Sha256::Of(std::span<const std::uint8_t> bytes) {
  Digest digest{};
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
      length != digest.size()) {
    throw std::runtime_error("SHA-256 failed: " + OpenSslError::Take("no reason"));
  }
  return digest;
}

Sha256::Digest Sha256::Of(std::string_view bytes) {
  return Of(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::string Sha256::Hex(std::span<const std::uint8_t> bytes) { return Hex::Lower(Of(bytes)); }

std::string Sha256::Hex(std::string_view bytes) { return Hex::Lower(Of(bytes)); }

}  // namespace velkorand::launcher::core::base
