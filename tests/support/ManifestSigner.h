#pragma once
// Makes signed manifest envelopes for tests, with chosen keys, key ids, signature forms, prefixes
// and payloads, so that every way an envelope can be right or wrong can be built. Keys are made
// in-process or read from the build's development trust material. Safe from any thread.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>
#include <openssl/types.h>

#include "launcher/core/updates/TrustedKey.h"

namespace velkorand::tests {

class ManifestSigner {
 public:
  struct Key {
    std::shared_ptr<EVP_PKEY> Private;
    std::vector<std::uint8_t> PublicDer;  // SubjectPublicKeyInfo, named curve, uncompressed point
    std::string Id;                       // the key id of PublicDer

    launcher::core::updates::TrustedKey Trusted() const;
  };

  // How a signature is encoded in "sig": the envelope's r||s, or the DER form it must not use.
  enum class Form { RawRs, Der };
  // What precedes the payload in the signed bytes.
  enum class Prefix { Full, WithoutLineFeed, None };

  // One element of "signatures", exactly as it will be written.
  struct Signature {
    std::string KeyId;
    std::string Sig;  // base64 text, or anything else on purpose
  };

  static Key Generate(const char* curve = "prime256v1");
  static Key FromPrivatePem(const std::string& path);
  // The build's development manifest keys, whose public halves the launcher has built in.
  static Key DevPrimary();
  static Key DevBackup();

  // The key's SubjectPublicKeyInfo with the curve spelled out as explicit parameters.
  static std::vector<std::uint8_t> ExplicitCurveDer(const Key& key);
  // The key's SubjectPublicKeyInfo with its point in compressed form (33 bytes instead of 65).
  static std::vector<std::uint8_t> CompressedPointDer(const Key& key);

  static std::vector<std::uint8_t> Sign(const Key& key, std::string_view payload, Form form = Form::RawRs,
                                        Prefix prefix = Prefix::Full);
  static Signature SignatureBy(const Key& key, std::string_view payload, Form form = Form::RawRs,
                               Prefix prefix = Prefix::Full);

  // The envelope's JSON text: "payload" as base64 of `payload`, then "signatures" in order.
  static std::string Envelope(std::string_view payload, const std::vector<Signature>& signatures);
  // An envelope signed by each of `keys` in order.
  static std::string SignedEnvelope(std::string_view payload, const std::vector<Key>& keys);

  static std::string Base64(std::span<const std::uint8_t> bytes);
  static std::string Base64(std::string_view bytes);
  static std::vector<std::uint8_t> Bytes(std::string_view text);

  // A valid payload: one platform with a small launcher build and game release, to change in tests.
  static nlohmann::ordered_json SamplePayload(const std::string& channel = "live", std::int64_t sequence = 1,
                                              const std::string& expires = "2099-01-01T00:00:00Z",
                                              const std::string& platform = "linux-x64");
  // A regular file entry whose chunks are `chunkSizes` (hashes made up but well formed).
  static nlohmann::ordered_json FileEntry(const std::string& path, const std::vector<std::int64_t>& chunkSizes = {5});
  static nlohmann::ordered_json LinkEntry(const std::string& path, const std::string& target);
  static std::string Text(const nlohmann::ordered_json& document);
};

}  // namespace velkorand::tests
