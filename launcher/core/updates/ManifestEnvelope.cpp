#include "launcher/core/updates/ManifestEnvelope.h"

#include <array>
#include <memory>
#include <optional>

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include "launcher/core/base/Base64.h"
#include "launcher/core/base/Sha256.h"
#include "launcher/core/updates/ManifestJson.h"

namespace velkorand::launcher::core::updates {
namespace {

using Digest = base::Sha256::Digest;

Digest SignedDigest(std::span<const std::uint8_t> payload) {
  base::Sha256 hash;
  hash.Update(ManifestEnvelope::SignedPrefix);
  hash.Update(payload);
  return hash.Finish();
}

// OpenSSL verifies ECDSA signatures in DER; the envelope carries the fixed-width r||s form.
std::vector<unsigned char> DerOf(std::span<const std::uint8_t> rs) {
  std::unique_ptr<ECDSA_SIG, decltype(&ECDSA_SIG_free)> signature(ECDSA_SIG_new(), ECDSA_SIG_free);
  BIGNUM* r = BN_bin2bn(rs.data(), 32, nullptr);
  BIGNUM* s = BN_bin2bn(rs.data() + 32, 32, nullptr);
  if (!signature || r == nullptr || s == nullptr || ECDSA_SIG_set0(signature.get(), r, s) != 1) {
    BN_free(r);
    BN_free(s);
    return {};
  }
  unsigned char* der = nullptr;
  const int length = i2d_ECDSA_SIG(signature.get(), &der);
  if (length <= 0) return {};
  std::vector<unsigned char> bytes(der, der + length);
  OPENSSL_free(der);
  return bytes;
}

bool Verifies(const TrustedKey& key, const Digest& digest, std::span<const std::uint8_t> rs) {
  const std::vector<unsigned char> der = DerOf(rs);
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(EVP_PKEY_CTX_new(key.Key.get(), nullptr),
                                                                      EVP_PKEY_CTX_free);
  const bool ok = !der.empty() && context && EVP_PKEY_verify_init(context.get()) == 1 &&
                  EVP_PKEY_CTX_set_signature_md(context.get(), EVP_sha256()) == 1 &&
                  EVP_PKEY_verify(context.get(), der.data(), der.size(), digest.data(), digest.size()) == 1;
  ERR_clear_error();
  return ok;
}

}  // namespace

ManifestRefusedException ManifestEnvelope::Malformed(const std::string& detail) {
  return ManifestRefusedException(ManifestRefusal::Malformed, "the manifest envelope " + detail);
}

std::vector<std::uint8_t> ManifestEnvelope::Base64(const nlohmann::ordered_json& value) {
  std::optional<std::vector<std::uint8_t>> bytes;
  if (value.is_string()) bytes = base::Base64::Decode(value.get_ref<const std::string&>());
  if (!bytes) throw Malformed("a value isn't base64");
  return std::move(*bytes);
}

EnvelopeContent ManifestEnvelope::Read(std::span<const std::uint8_t> envelope) {
  const nlohmann::ordered_json root = ManifestJson::Parse(
      std::string_view(reinterpret_cast<const char*>(envelope.data()), envelope.size()), "the manifest envelope");
  const auto payload = root.find("payload");
  const auto signatures = root.find("signatures");
  const auto isString = [](const nlohmann::ordered_json& value) {
    return value.is_string() || ManifestJson::IsUndecodableString(value);
  };
  if (payload == root.end() || !isString(*payload) || signatures == root.end() || !signatures->is_array()) {
    throw Malformed("needs a payload string and a signatures array");
  }
  if (signatures->size() > MaxSignatures) throw Malformed("has more than " + std::to_string(MaxSignatures) + " signatures");
  EnvelopeContent content;
  content.Payload = Base64(*payload);
  for (const nlohmann::ordered_json& element : *signatures) {
    const auto key = element.is_object() ? element.find("key") : element.end();
    const auto sig = element.is_object() ? element.find("sig") : element.end();
    if (!element.is_object() || key == element.end() || !key->is_string() || sig == element.end() || !isString(*sig)) {
      throw Malformed("a signature needs a key string and a sig string");
    }
    content.Signatures.push_back({key->get<std::string>(), Base64(*sig)});
  }
  return content;
}

std::vector<std::uint8_t> ManifestEnvelope::VerifiedPayload(std::span<const std::uint8_t> envelope,
                                                            std::span<const TrustedKey> trusted) {
  EnvelopeContent content = Read(envelope);
  const Digest digest = SignedDigest(content.Payload);
  for (const EnvelopeSignature& signature : content.Signatures) {
    if (signature.Signature.size() != SignatureSize) continue;
    for (const TrustedKey& key : trusted) {
      if (key.Id == signature.KeyId && Verifies(key, digest, signature.Signature)) return std::move(content.Payload);
    }
  }
  throw ManifestRefusedException(ManifestRefusal::NoTrustedSignature,
                                 "no signature by a trusted key verifies: the manifest may have been tampered with");
}

}  // namespace velkorand::launcher::core::updates

