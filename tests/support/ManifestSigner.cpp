/*
 * Builds signed manifest envelopes and the JSON payloads inside them, including deliberately odd
 * ones. Keys come from Generate or a PEM file and pass through KeyOf, which works out the public
 * DER and the key id. A payload usually starts as SamplePayload, becomes text through Text, is
 * signed by Sign over prefix plus payload, and ends up base64-coded in Envelope. OpenSSL failures
 * that are checked go through Fail and reach the test as std::runtime_error.
 */
#include "tests/support/ManifestSigner.h"

#include <cstdio>
#include <stdexcept>

#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "launcher/core/base/OpenSslError.h"
#include "launcher/core/updates/ManifestEnvelope.h"
#include "tools/release-packer/ReleaseSigner.h"
#include "tools/service-kit/Base64Text.h"

namespace velkorand::tests {
namespace {

using launcher::core::updates::ManifestEnvelope;
using launcher::core::updates::TrustedKey;

[[noreturn]] void Fail(const std::string& what) {
  throw std::runtime_error(what + ": " + launcher::core::base::OpenSslError::Take("no reason"));
}

// The encoding follows the parameters set on the key, which is how ExplicitCurveDer and
// CompressedPointDer get their forms from this one function. Given a null pointer, i2d_PUBKEY
// allocates the buffer itself, so it has to be released with OPENSSL_free once copied.
std::vector<std::uint8_t> PublicDerOf(EVP_PKEY* key) {
  unsigned char* der = nullptr;
  const int length = i2d_PUBKEY(key, &der);
  if (length <= 0) Fail("i2d_PUBKEY");
  std::vector<std::uint8_t> bytes(der, der + length);
  OPENSSL_free(der);
  return bytes;
}

// Takes ownership of `raw`. The pointer is stored first, so that the key is still freed if
// PublicDerOf throws.
ManifestSigner::Key KeyOf(EVP_PKEY* raw) {
  ManifestSigner::Key key;
  key.Private.reset(raw, EVP_PKEY_free);
  key.PublicDer = PublicDerOf(raw);
  key.Id = TrustedKey::IdOf(key.PublicDer);
  return key;
}

// WithoutLineFeed cuts just the last byte of the prefix, so a verifier that signs over the full
// prefix sees different bytes.
std::string SignedBytes(std::string_view payload, ManifestSigner::Prefix prefix) {
  std::string_view head = ManifestEnvelope::SignedPrefix;
  if (prefix == ManifestSigner::Prefix::WithoutLineFeed) head.remove_suffix(1);
  if (prefix == ManifestSigner::Prefix::None) head = {};
  return std::string(head) + std::string(payload);
}

// Makes 64 hex digits that look like a SHA-256 but hash nothing; the same seed gives the same
// text. Seed "a" (0x61) yields 1, 2, 3 and so on to f, then 0, repeated four times. The seed must
// not be empty, as the index is taken modulo its size.
std::string Hex64(std::string_view seed) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < 64; ++i) {
    text += hex[(static_cast<unsigned char>(seed[i % seed.size()]) + i) & 0xF];
  }
  return text;
}

}  // namespace

TrustedKey ManifestSigner::Key::Trusted() const { return TrustedKey::FromSubjectPublicKeyInfo(PublicDer); }

ManifestSigner::Key ManifestSigner::Generate(const char* curve) {
  EVP_PKEY* key = EVP_EC_gen(curve);
  if (key == nullptr) Fail("EVP_EC_gen");
  return KeyOf(key);
}

ManifestSigner::Key ManifestSigner::FromPrivatePem(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) throw std::runtime_error("can't open " + path);
  EVP_PKEY* key = PEM_read_PrivateKey(file, nullptr, nullptr, nullptr);
  // Closed before the key is checked, so the file doesn't stay open when Fail throws.
  std::fclose(file);
  if (key == nullptr) Fail("PEM_read_PrivateKey " + path);
  return KeyOf(key);
}

ManifestSigner::Key ManifestSigner::DevPrimary() {
  return FromPrivatePem(std::string(VELKORAND_TEST_TRUST_DIR) + "/manifest-primary.key.pem");
}

ManifestSigner::Key ManifestSigner::DevBackup() {
  return FromPrivatePem(std::string(VELKORAND_TEST_TRUST_DIR) + "/manifest-backup.key.pem");
}

std::vector<std::uint8_t> ManifestSigner::ExplicitCurveDer(const Key& key) {
  // Works on a duplicate because copies of a Key share one EVP_PKEY; setting the parameter on the
  // original would change them too.
  EVP_PKEY* copy = EVP_PKEY_dup(key.Private.get());
  if (copy == nullptr) Fail("EVP_PKEY_dup");
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> owned(copy, EVP_PKEY_free);
  if (EVP_PKEY_set_utf8_string_param(copy, OSSL_PKEY_PARAM_EC_ENCODING, OSSL_PKEY_EC_ENCODING_EXPLICIT) != 1) {
    Fail("EC encoding");
  }
  return PublicDerOf(copy);
}

std::vector<std::uint8_t> ManifestSigner::CompressedPointDer(const Key& key) {
  EVP_PKEY* copy = EVP_PKEY_dup(key.Private.get());
  if (copy == nullptr) Fail("EVP_PKEY_dup");
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> owned(copy, EVP_PKEY_free);
  // For a P-256 key the point becomes one byte for the parity of Y and the 32 bytes of X.
  if (EVP_PKEY_set_utf8_string_param(copy, OSSL_PKEY_PARAM_EC_POINT_CONVERSION_FORMAT,
                                     OSSL_PKEY_EC_POINT_CONVERSION_FORMAT_COMPRESSED) != 1) {
    Fail("EC point format");
  }
  return PublicDerOf(copy);
}

std::vector<std::uint8_t> ManifestSigner::Sign(const Key& key, std::string_view payload, Form form, Prefix prefix) {
  const std::string message = SignedBytes(payload, prefix);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  std::size_t length = 0;
  // With no output buffer, EVP_DigestSign only reports the largest size the signature can have.
  if (EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key.Private.get()) != 1 ||
      EVP_DigestSign(context.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(message.data()),
                     message.size()) != 1) {
    Fail("EVP_DigestSign");
  }
  std::vector<std::uint8_t> der(length);
  if (EVP_DigestSign(context.get(), der.data(), &length, reinterpret_cast<const unsigned char*>(message.data()),
                     message.size()) != 1) {
    Fail("EVP_DigestSign");
  }
  // A DER signature varies in length: for P-256 the buffer has room for 72 bytes, but the result
  // is often 70 or 71. Without the cut, stray zero bytes would follow the signature.
  der.resize(length);
  if (form == Form::Der) return der;
  return tools::ReleaseSigner::RawSignature(der);
}

// The id is always that of the signing key; for a mismatched id or a broken signature, fill in a
// Signature by hand.
ManifestSigner::Signature ManifestSigner::SignatureBy(const Key& key, std::string_view payload, Form form,
                                                      Prefix prefix) {
  return {key.Id, Base64(Sign(key, payload, form, prefix))};
}

// Checks nothing, so wrong ids and signatures go in as they are. They must still be valid UTF-8,
// or dump throws; the payload may be any bytes, since it is base64-coded. Starting from an
// explicit array keeps "signatures" as [] when there are none.
std::string ManifestSigner::Envelope(std::string_view payload, const std::vector<Signature>& signatures) {
  nlohmann::ordered_json envelope = nlohmann::ordered_json::object();
  envelope["payload"] = Base64(payload);
  envelope["signatures"] = nlohmann::ordered_json::array();
  for (const Signature& signature : signatures) {
    envelope["signatures"].push_back({{"key", signature.KeyId}, {"sig", signature.Sig}});
  }
  return envelope.dump();
}

std::string ManifestSigner::SignedEnvelope(std::string_view payload, const std::vector<Key>& keys) {
  std::vector<Signature> signatures;
  for (const Key& key : keys) signatures.push_back(SignatureBy(key, payload));
  return Envelope(payload, signatures);
}

std::string ManifestSigner::Base64(std::span<const std::uint8_t> bytes) { return tools::Base64Text::Encode(bytes); }

std::string ManifestSigner::Base64(std::string_view bytes) {
  return Base64(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::vector<std::uint8_t> ManifestSigner::Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// The file's size is the sum of its chunks: {7, 3} gives size 10 and two chunks, whose made-up
// hashes are seeded with the path plus "0" and the path plus "1". No chunk sizes give size 0 and
// an empty "chunks" array.
nlohmann::ordered_json ManifestSigner::FileEntry(const std::string& path, const std::vector<std::int64_t>& chunkSizes) {
  nlohmann::ordered_json chunks = nlohmann::ordered_json::array();
  std::int64_t size = 0;
  for (std::size_t i = 0; i < chunkSizes.size(); ++i) {
    chunks.push_back({{"size", chunkSizes[i]}, {"sha256", Hex64(path + std::to_string(i))}});
    size += chunkSizes[i];
  }
  return {{"path", path}, {"size", size}, {"sha256", Hex64(path)}, {"chunks", chunks}};
}

nlohmann::ordered_json ManifestSigner::LinkEntry(const std::string& path, const std::string& target) {
  return {{"path", path}, {"symlink", target}};
}

nlohmann::ordered_json ManifestSigner::SamplePayload(const std::string& channel, std::int64_t sequence,
                                                     const std::string& expires, const std::string& platform) {
  nlohmann::ordered_json launcherFiles = nlohmann::ordered_json::array();
  launcherFiles.push_back(FileEntry("velkorand-launcher"));
  // back() is the entry just pushed, so this must come before another push.
  launcherFiles.back()["exec"] = true;
  nlohmann::ordered_json gameFiles = nlohmann::ordered_json::array();
  gameFiles.push_back(FileEntry("Velkorand.x86_64", {7, 3}));
  gameFiles.back()["exec"] = true;
  gameFiles.push_back(FileEntry("data/Velkorand.pck", {11}));
  // Each "launch" repeats the path of a file listed beside it; a test that renames one should
  // rename the other unless the mismatch is the point.
  nlohmann::ordered_json release = {
      {"min_launcher_build", 1},
      {"launcher", {{"build", 38}, {"launch", "velkorand-launcher"}, {"files", launcherFiles}}},
      {"game", {{"version", "0.42.1"}, {"launch", "Velkorand.x86_64"}, {"files", gameFiles}}}};
  nlohmann::ordered_json payload = {{"schema", 1}, {"channel", channel}, {"sequence", sequence}, {"expires", expires}};
  payload["platforms"] = {{platform, release}};
  return payload;
}

// Gives compact text with keys in insertion order. Sign and envelope this same string, because a
// signature covers the exact bytes, not the JSON's meaning.
std::string ManifestSigner::Text(const nlohmann::ordered_json& document) { return document.dump(); }

}  // namespace velkorand::tests
