#pragma once
// Signs manifest payloads the way the launcher checks them: ECDSA P-256 with SHA-256 over the
// line "velkorand-manifest-v1" and the payload, written as r then s (32 bytes each) in an envelope
// of the payload and its signatures. Keys come from PEM files (the build's development keys live
// in its trust folder). Pure functions over immutable keys; safe from any thread.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <openssl/types.h>

namespace velkorand::tools {

struct SigningKey {
  std::shared_ptr<EVP_PKEY> Private;
  std::vector<std::uint8_t> PublicDer;  // SubjectPublicKeyInfo
  std::string Id;                       // the launcher's key id of PublicDer

  // Throws std::runtime_error when the file holds no P-256 private key.
  static SigningKey FromPrivatePem(const std::filesystem::path& path);
  static SigningKey From(std::shared_ptr<EVP_PKEY> key);
};

class ReleaseSigner {
 public:
  // The 64-byte r-then-s signature of the payload.
  static std::vector<std::uint8_t> Sign(const SigningKey& key, std::string_view payload);
  // The envelope's JSON text: the payload in base64 and one signature per key, in order.
  static std::string Envelope(std::string_view payload, const std::vector<SigningKey>& keys);
  // A DER ECDSA signature as r then s, each 32 bytes big-endian.
  static std::vector<std::uint8_t> RawSignature(std::span<const std::uint8_t> der);
};

}  // namespace velkorand::tools
