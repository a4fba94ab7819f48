#include "launcher/core/updates/Chunks.h"

#include <openssl/evp.h>

#include <array>
#include <new>

namespace velkorand::launcher::core::updates {
namespace {

std::string Hex(const unsigned char* digest, unsigned int length) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    text += kDigits[digest[i] >> 4];
    text += kDigits[digest[i] & 0x0f];
  }
  return text;
}

}  // namespace

struct Chunks::Hasher::Context {
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  ~Context() { EVP_MD_CTX_free(md); }
};

Chunks::Hasher::Hasher() : context_(std::make_unique<Context>()) {
  if (context_->md == nullptr || EVP_DigestInit_ex(context_->md, EVP_sha256(), nullptr) != 1) throw std::bad_alloc();
}

Chunks::Hasher::~Hasher() = default;

void Chunks::Hasher::Update(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return;
  if (EVP_DigestUpdate(context_->md, bytes.data(), bytes.size()) != 1) throw std::bad_alloc();
}

std::string Chunks::Hasher::HexDigest() {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context_->md, digest.data(), &length) != 1) throw std::bad_alloc();
  return Hex(digest.data(), length);
}

std::string Chunks::Sha256Hex(std::span<const std::uint8_t> bytes) {
  Hasher hasher;
  hasher.Update(bytes);
  return hasher.HexDigest();
}

bool Chunks::HashMatches(std::span<const std::uint8_t> bytes, std::size_t length, std::string_view sha256) {
  if (length > bytes.size()) return false;
  return Sha256Hex(bytes.first(length)) == sha256;
}

}  // namespace velkorand::launcher::core::updates
