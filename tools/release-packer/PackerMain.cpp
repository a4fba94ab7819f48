// Packs a release of the game for the local downloads stand-in: gzip'd chunks named by their
// SHA-256 and a manifest signed with the build's development manifest key (or the keys given).
//
//   velkorand-release-packer --game=<folder> --version=<v> --launch=<start file> --channel=<id>
//                            --out=<release root> [options]
//   --sequence=<n>            the manifest's sequence (default: one above the last one packed)
//   --platform=<id>           a platform the release is for; repeatable (default: this machine's)
//   --min-launcher-build=<n>  the lowest launcher build that may install it (default 1)
//   --launcher-build=<n>      the launcher build that goes with it (default: this build's number)
//   --launcher-dir=<folder>   that build's files (default: a one-file build "build.txt")
//   --launcher-launch=<path>  that build's start file (needed with --launcher-dir)
//   --expires-days=<n>        days until the manifest expires (default 30)
//   --chunk-size=<bytes>      the size of a chunk (default 4 MiB, at most 64 MiB)
//   --level=<0-9>             the gzip level (default 6)
//   --key=<pem>               a signing key; repeatable (default: the development primary key)
//
// Exit codes: 0 packed, 1 refused or failed, 2 a command line it can't use.
#include <chrono>
#include <cstdio>
#include <string>

#include <fmt/format.h>

#include "launcher/core/updates/ManifestAcceptance.h"
#include "tools/release-packer/ReleasePacker.h"
#include "tools/service-kit/CommandLine.h"

namespace {

using namespace velkorand::tools;
namespace fs = std::filesystem;

std::string Required(const CommandLine& line, const std::string& name) {
  auto value = line.Value(name);
  if (!value || value->empty()) throw CommandLineError("--" + name + " is needed");
  return *value;
}

std::string ThisPlatform() {
  using velkorand::launcher::core::updates::ManifestAcceptance;
#ifdef __APPLE__
  constexpr int os = 1;
#else
  constexpr int os = 2;
#endif
  const auto id = ManifestAcceptance::PlatformId(os, ManifestAcceptance::OsArchitecture());
  if (!id) throw CommandLineError("no release is built for this machine: give --platform");
  return *id;
}

int Run(int argc, char** argv) {
  const CommandLine line(
      argc, argv,
      {"game", "version", "launch", "channel", "out", "sequence", "platform", "min-launcher-build", "launcher-build",
       "launcher-dir", "launcher-launch", "expires-days", "chunk-size", "level", "key"},
      {});
  if (!line.Arguments().empty()) throw CommandLineError("unexpected argument " + line.Arguments().front());
  PackRequest request;
  request.GameFolder = Required(line, "game");
  request.Version = Required(line, "version");
  request.Launch = Required(line, "launch");
  request.Channel = Required(line, "channel");
  request.Output = Required(line, "out");
  request.Sequence = line.Number("sequence");
  request.Platforms = line.Values("platform");
  if (request.Platforms.empty()) request.Platforms.push_back(ThisPlatform());
  request.MinLauncherBuild = line.Number("min-launcher-build").value_or(1);
  request.LauncherBuild = line.Number("launcher-build").value_or(VELKORAND_LAUNCHER_BUILD);
  if (const auto folder = line.Value("launcher-dir")) {
    request.LauncherFolder = *folder;
    request.LauncherLaunch = Required(line, "launcher-launch");
  }
  request.Expires =
      std::chrono::system_clock::now() + std::chrono::hours(24) * line.Number("expires-days").value_or(30);
  request.ChunkSize = line.Number("chunk-size").value_or(request.ChunkSize);
  request.Level = static_cast<int>(line.Number("level").value_or(6));
  std::vector<std::string> keys = line.Values("key");
  if (keys.empty()) keys.push_back(std::string(VELKORAND_DEV_TRUST_DIR) + "/manifest-primary.key.pem");
  for (const std::string& key : keys) request.Keys.push_back(SigningKey::FromPrivatePem(key));

  const PackResult result = ReleasePacker::Pack(request, [](std::string_view text) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
  });
  std::printf("%s\n", fmt::format("[PACK] {} {} sequence {}: {} files, {} bytes, {} chunks ({} new) in {}",
                                  request.Channel, request.Version, result.Sequence, result.Files, result.Bytes,
                                  result.Chunks, result.NewBlobs, result.Manifest.string())
                          .c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return CommandLine::Run(
      "velkorand-release-packer",
      "--game=<folder> --version=<v> --launch=<start file> --channel=<id> --out=<release root> [options]",
      [&] { return Run(argc, argv); });
}
