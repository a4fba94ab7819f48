#pragma once
// Turns the signed envelope a downloads service returns into the payload bytes that a trusted key
// signed, or refuses it. The envelope holds the payload in base64 and up to eight signatures.
// Pure functions, safe from any thread.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "launcher/core/updates/ManifestRefusedException.h"
#include "launcher/core/updates/TrustedKey.h"

namespace velkorand::launcher::core::updates {

struct EnvelopeSignature {
  std::string KeyId;
  std::vector<std::uint8_t> Signature;

  bool operator==(const EnvelopeSignature&) const = default;
};

struct EnvelopeContent {
  std::vector<std::uint8_t> Payload;
  std::vector<EnvelopeSignature> Signatures;  // in array order

  bool operator==(const EnvelopeContent&) const = default;
};

class ManifestEnvelope {
 public:
  // Signed bytes are this line and then the payload, so a signature over some other document of
  // the signer's can never pass for a manifest's.
  static constexpr std::string_view SignedPrefix = "velkorand-manifest-v1\n";
  static constexpr std::size_t MaxSignatures = 8;
  static constexpr std::size_t SignatureSize = 64;  // r then s, 32 big-endian bytes each

  // The payload when one signature verifies with one of `trusted` (walked in the order given).
  static std::vector<std::uint8_t> VerifiedPayload(std::span<const std::uint8_t> envelope,
                                                   std::span<const TrustedKey> trusted);

  static EnvelopeContent Read(std::span<const std::uint8_t> envelope);

  // The bytes of a JSON string holding standard base64 with its padding.
  static std::vector<std::uint8_t> Base64(const nlohmann::ordered_json& value);

  static ManifestRefusedException Malformed(const std::string& detail);
};

}  // namespace velkorand::launcher::core::updates
