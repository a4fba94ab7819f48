#pragma once
// A public key the launcher trusts to sign manifests: an ECDSA P-256 key with its key id, the
// first 16 hex digits of the SHA-256 of its SubjectPublicKeyInfo. Immutable once made; the key
// object may verify on several threads at once.
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include <openssl/types.h>

namespace velkorand::launcher::core::updates {

// The public parameters of an EC key's curve, as far as telling P-256 needs them.
struct EcCurve {
  bool Named = false;        // a named curve; false for a curve given by explicit parameters
  std::string Oid;           // dotted object identifier of a named curve
  std::string FriendlyName;  // the crypto library's name of a named curve

  bool operator==(const EcCurve&) const = default;
};

struct TrustedKey {
  std::shared_ptr<EVP_PKEY> Key;
  std::string Id;

  // Equal when the ids and the public keys are.
  bool operator==(const TrustedKey& other) const;

  // Imports a DER SubjectPublicKeyInfo; throws std::invalid_argument when it is not exactly one
  // EC SubjectPublicKeyInfo on the named curve P-256.
  static TrustedKey FromSubjectPublicKeyInfo(std::span<const std::uint8_t> der);

  static bool IsP256(const EcCurve& curve);

  // The key id of DER SubjectPublicKeyInfo bytes: 16 lower-case hex digits.
  static std::string IdOf(std::span<const std::uint8_t> der);
};

}  // namespace velkorand::launcher::core::updates
