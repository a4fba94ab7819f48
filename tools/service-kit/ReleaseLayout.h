#pragma once
// Where a packed release lives on disk, as the release packer writes it and the downloads
// stand-in serves it: under one root, "channels/<channel>/manifest" holds each channel's signed
// manifest envelope and "blobs/<sha256>" each gzip'd chunk, named by the SHA-256 of its plain
// bytes. Pure functions, safe from any thread.
#include <filesystem>
#include <string>
#include <string_view>

namespace velkorand::tools {

class ReleaseLayout {
 public:
  static std::filesystem::path Manifest(const std::filesystem::path& root, std::string_view channel);
  static std::filesystem::path Blob(const std::filesystem::path& root, std::string_view sha256);
  // 64 lower-case hexadecimal digits: the only blob names there are.
  static bool IsSha256(std::string_view text);
};

}  // namespace velkorand::tools
