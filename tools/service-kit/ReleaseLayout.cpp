#include "tools/service-kit/ReleaseLayout.h"

#include <openssl/evp.h>

#include <array>
#include <stdexcept>

namespace velkorand::tools {

std::filesystem::path ReleaseLayout::Manifest(const std::filesystem::path& root, std::string_view channel) {
  return root / "channels" / std::string(channel) / "manifest";
}

std::filesystem::path ReleaseLayout::Blob(const std::filesystem::path& root, std::string_view sha256) {
  return root / "blobs" / std::string(sha256);
}

bool ReleaseLayout::IsSha256(std::string_view text) {
  return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

std::string ReleaseLayout::Sha256(std::string_view bytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("SHA-256 failed");
  }
  static constexpr char hex[] = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < length; ++i) {
    text += hex[digest[i] >> 4];
    text += hex[digest[i] & 15];
  }
  return text;
}

}  // namespace velkorand::tools
