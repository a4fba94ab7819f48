#pragma once
// Packs a release: the files of a game folder (and of a launcher build) become content-addressed
// chunks, each gzip'd and stored under the SHA-256 of its plain bytes, and a manifest of the
// channel that lists them, checked by the launcher's own manifest rules and signed with the given
// keys. A chunk already stored is not written again, so releases that share chunks share blobs.
// Blocking; one pack at a time per output folder.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tools/release-packer/ReleaseSigner.h"

namespace velkorand::tools {

// A release the packer refuses to write; what() says why.
class PackRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct PackRequest {
  std::filesystem::path GameFolder;
  std::string Version;
  std::string Launch;  // the game's start file, a path inside the game folder
  std::string Channel;
  // None: one above the sequence of the channel's manifest already in the output, or 1.
  std::optional<std::int64_t> Sequence;
  std::vector<std::string> Platforms;  // platform ids, e.g. "linux-x64"
  std::int64_t MinLauncherBuild = 1;
  std::int64_t LauncherBuild = 1;
  // The launcher build's files; none packs a one-file build "build.txt" naming the build, for
  // releases whose launcher never changes (the launcher stages only a newer build).
  std::optional<std::filesystem::path> LauncherFolder;
  std::string LauncherLaunch = "build.txt";
  std::chrono::system_clock::time_point Expires;
  std::int64_t ChunkSize = 4 * 1024 * 1024;
  int Level = 6;
  std::vector<SigningKey> Keys;
  std::filesystem::path Output;
};

struct PackResult {
  std::filesystem::path Manifest;
  std::int64_t Sequence = 0;
  int Files = 0;           // entries of the game release
  int Chunks = 0;          // chunks of the game and launcher releases
  int NewBlobs = 0;        // chunks not stored before
  std::int64_t Bytes = 0;  // plain bytes of the game release
  std::string Payload;     // the signed manifest payload
};

class ReleasePacker {
 public:
  using Log = std::function<void(std::string_view line)>;

  // Throws PackRefused for a release the launcher would refuse or the packer can't express, and
  // IoError or std::runtime_error when reading or writing fails.
  static PackResult Pack(const PackRequest& request, const Log& log = {});

  // "yyyy-MM-ddTHH:mm:ssZ" of a moment, as the manifest's expiry is written.
  static std::string ExpiryText(std::chrono::system_clock::time_point moment);
};

}  // namespace velkorand::tools
