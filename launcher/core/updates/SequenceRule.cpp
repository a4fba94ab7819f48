#include "launcher/core/updates/SequenceRule.h"

#include <array>
#include <stdexcept>

#include <fmt/format.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include "launcher/core/updates/ManifestRefusedException.h"

namespace velkorand::launcher::core::updates {
namespace {

std::string Sha256Hex(std::span<const std::uint8_t> bytes) {
  std::array<unsigned char, 32> digest{};
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1) {
    ERR_clear_error();
    throw std::runtime_error("SHA-256 failed");
  }
  static constexpr char hex[] = "0123456789abcdef";
  std::string text;
  text.reserve(64);
  for (const unsigned char byte : digest) {
    text += hex[byte >> 4];
    text += hex[byte & 0xF];
  }
  return text;
}

}  // namespace

SeenManifest SequenceRule::Seen(const Manifest& manifest) { return {manifest.Sequence, Sha256Hex(manifest.Payload)}; }

void SequenceRule::Check(const Manifest& manifest, const std::optional<SeenManifest>& seen) {
  if (!seen || manifest.Sequence > seen->Sequence) return;
  if (manifest.Sequence < seen->Sequence) {
    throw ManifestRefusedException(
        ManifestRefusal::OlderSequence,
        fmt::format("sequence {} is lower than {}, accepted before: the manifest may have been replayed",
                    manifest.Sequence, seen->Sequence));
  }
  if (Sha256Hex(manifest.Payload) == seen->PayloadSha256) return;
  throw ManifestRefusedException(
      ManifestRefusal::OlderSequence,
      fmt::format("sequence {} was accepted before with other contents: the manifest may have been tampered with",
                  manifest.Sequence));
}

}  // namespace velkorand::launcher::core::updates
