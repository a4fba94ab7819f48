/*
 * Hashes bytes with SHA-256 in one call, or piece by piece through a context that Update feeds and
 * Finish closes. The text overloads view their characters as bytes and share the byte overloads'
 * path. Using an object after Finish is a logic_error, while a failure in OpenSSL becomes a
 * runtime_error that carries its reason.
 */
#include "launcher/core/base/Sha256.h"

#include <stdexcept>

#include <openssl/evp.h>

#include "launcher/core/base/Hex.h"
#include "launcher/core/base/OpenSslError.h"

namespace velkorand::launcher::core::base {
namespace {

[[noreturn]] void Failed() { throw std::runtime_error("SHA-256 failed: " + OpenSslError::Take("no reason")); }

std::span<const std::uint8_t> BytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

struct Sha256::Context {
  // May be null when memory runs out; the constructor checks it before use.
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  bool finished = false;
  ~Context() { EVP_MD_CTX_free(md); }
};

Sha256::Digest Sha256::Of(std::span<const std::uint8_t> bytes) {
  Digest digest{};
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
      length != digest.size()) {
    Failed();
  }
  return digest;
}

Sha256::Digest Sha256::Of(std::string_view bytes) { return Of(BytesOf(bytes)); }

// A name before :: is never looked up as a function, so Hex::Lower means the Hex class and not
// this member.
std::string Sha256::Hex(std::span<const std::uint8_t> bytes) { return Hex::Lower(Of(bytes)); }

std::string Sha256::Hex(std::string_view bytes) { return Hex::Lower(Of(bytes)); }

Sha256::Sha256() : context_(std::make_unique<Context>()) {
  if (context_->md == nullptr || EVP_DigestInit_ex(context_->md, EVP_sha256(), nullptr) != 1) Failed();
}

// Defined here because unique_ptr needs the complete Context to delete it.
Sha256::~Sha256() = default;

void Sha256::Update(std::span<const std::uint8_t> bytes) {
  if (context_->finished) throw std::logic_error("SHA-256 updated after its digest was taken");
  // Comes after the finished check, so even an empty piece throws once the digest is taken.
  if (bytes.empty()) return;
  if (EVP_DigestUpdate(context_->md, bytes.data(), bytes.size()) != 1) Failed();
}

void Sha256::Update(std::string_view bytes) { Update(BytesOf(bytes)); }

Sha256::Digest Sha256::Finish() {
  if (context_->finished) throw std::logic_error("SHA-256 digest taken twice");
  // Set before the final call, so a failed Finish spends the object too.
  context_->finished = true;
  Digest digest{};
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context_->md, digest.data(), &length) != 1 || length != digest.size()) Failed();
  return digest;
}

std::string Sha256::FinishHex() { return Hex::Lower(Finish()); }

}  // namespace velkorand::launcher::core::base
