/*
 * Turns private keys into SigningKeys and signs manifest payloads with them. FromPrivatePem reads
 * a PEM file and hands the key to From, which derives the public DER and the id. Envelope then
 * calls Sign once per key and writes the payload and signatures as JSON. OpenSSL produces DER
 * signatures, so Sign passes its result through RawSignature to get the fixed 64 bytes.
 */
#include "tools/release-packer/ReleaseSigner.h"

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "launcher/core/base/JsonWriter.h"
#include "launcher/core/base/OpenSslError.h"
#include "launcher/core/updates/ManifestEnvelope.h"
#include "launcher/core/updates/TrustedKey.h"
#include "tools/service-kit/Base64Text.h"

namespace velkorand::tools {
namespace {

[[noreturn]] void Fail(const std::string& what) {
  throw std::runtime_error(what + ": " + launcher::core::base::OpenSslError::Take("no OpenSSL error"));
}

}  // namespace

SigningKey SigningKey::From(std::shared_ptr<EVP_PKEY> key) {
  SigningKey signing;
  unsigned char* der = nullptr;
  // Given a null pointer, i2d_PUBKEY allocates the buffer itself, so it is freed with OPENSSL_free
  // once copied.
  const int length = i2d_PUBKEY(key.get(), &der);
  if (length <= 0) Fail("i2d_PUBKEY");
  signing.PublicDer.assign(der, der + length);
  OPENSSL_free(der);
  // The launcher's own import refuses anything but P-256, so a wrong key fails here, not at install.
  signing.Id = launcher::core::updates::TrustedKey::FromSubjectPublicKeyInfo(signing.PublicDer).Id;
  signing.Private = std::move(key);
  return signing;
}

SigningKey SigningKey::FromPrivatePem(const std::filesystem::path& path) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) throw std::runtime_error("can't open the signing key " + path.string());
  // With no callback given, OpenSSL asks for the passphrase of an encrypted PEM on the terminal.
  EVP_PKEY* key = PEM_read_PrivateKey(file, nullptr, nullptr, nullptr);
  std::fclose(file);
  if (key == nullptr) Fail("no private key in " + path.string());
  try {
    // The shared_ptr owns the key before From runs, so it is freed even when From throws.
    return From(std::shared_ptr<EVP_PKEY>(key, EVP_PKEY_free));
  } catch (const std::invalid_argument& error) {
    throw std::runtime_error("the signing key " + path.string() + " is " + error.what());
  }
}

std::vector<std::uint8_t> ReleaseSigner::RawSignature(std::span<const std::uint8_t> der) {
  const unsigned char* cursor = der.data();
  std::unique_ptr<ECDSA_SIG, decltype(&ECDSA_SIG_free)> signature(
      d2i_ECDSA_SIG(nullptr, &cursor, static_cast<long>(der.size())), ECDSA_SIG_free);
  if (!signature) Fail("d2i_ECDSA_SIG");
  // DER integers vary in length, so each is padded on the left: an r of 31 significant bytes gets
  // one leading zero. A number too long for 32 bytes makes BN_bn2binpad return -1 and ends in
  // Fail.
  std::vector<std::uint8_t> rs(64);
  if (BN_bn2binpad(ECDSA_SIG_get0_r(signature.get()), rs.data(), 32) != 32 ||
      BN_bn2binpad(ECDSA_SIG_get0_s(signature.get()), rs.data() + 32, 32) != 32) {
    Fail("BN_bn2binpad");
  }
  return rs;
}

std::vector<std::uint8_t> ReleaseSigner::Sign(const SigningKey& key, std::string_view payload) {
  // The prefix is signed but not carried in the envelope, so a checker has to put it before the
  // decoded payload itself.
  const std::string message =
      std::string(launcher::core::updates::ManifestEnvelope::SignedPrefix) + std::string(payload);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  std::size_t length = 0;
  const auto* bytes = reinterpret_cast<const unsigned char*>(message.data());
  // The call without an output buffer only asks for the largest possible size. The real DER
  // signature may be shorter, hence the resize after the second call.
  if (EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key.Private.get()) != 1 ||
      EVP_DigestSign(context.get(), nullptr, &length, bytes, message.size()) != 1) {
    Fail("EVP_DigestSign");
  }
  std::vector<std::uint8_t> der(length);
  if (EVP_DigestSign(context.get(), der.data(), &length, bytes, message.size()) != 1) Fail("EVP_DigestSign");
  der.resize(length);
  return RawSignature(der);
}

std::string ReleaseSigner::Envelope(std::string_view payload, const std::vector<SigningKey>& keys) {
  nlohmann::ordered_json envelope = nlohmann::ordered_json::object();
  envelope["payload"] = Base64Text::Encode(payload);
  envelope["signatures"] = nlohmann::ordered_json::array();
  for (const SigningKey& key : keys) {
    // The signature covers the plain payload, not its base64 text.
    envelope["signatures"].push_back({{"key", key.Id}, {"sig", Base64Text::Encode(Sign(key, payload))}});
  }
  return launcher::core::base::JsonWriter::Write(envelope);
}

}  // namespace velkorand::tools
