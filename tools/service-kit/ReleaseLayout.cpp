/*
 * Joins path components without touching the disk; Blob takes its name as given, and IsSha256 is
 * the separate test for it.
 */
#include "tools/service-kit/ReleaseLayout.h"

namespace velkorand::tools {

std::filesystem::path ReleaseLayout::Manifest(const std::filesystem::path& root, std::string_view channel) {
  return root / "channels" / std::string(channel) / "manifest";
}

std::filesystem::path ReleaseLayout::Blob(const std::filesystem::path& root, std::string_view sha256) {
  return root / "blobs" / std::string(sha256);
}

// Upper-case digits fail, and empty text fails by its length.
bool ReleaseLayout::IsSha256(std::string_view text) {
  return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

}  // namespace velkorand::tools
