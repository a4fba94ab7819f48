// The release packer over real folders: what it writes is what the launcher's manifest rules and
// signature check accept, every blob is the gzip of the chunk its name hashes, and a release it
// can't express is refused before a manifest is written.
#include "tools/release-packer/ReleasePacker.h"

#include <gtest/gtest.h>
#include <openssl/ec.h>
#include <openssl/evp.h>

#include <fstream>

#include "launcher/core/base/Sha256.h"
#include "launcher/core/updates/BuiltInKeys.h"
#include "launcher/core/updates/ManifestAcceptance.h"
#include "launcher/core/updates/ManifestRefusedException.h"
#include "tests/support/TempHome.h"
#include "tools/release-packer/Gzip.h"
#include "tools/service-kit/ReleaseLayout.h"

namespace velkorand::tools {
namespace {

namespace fs = std::filesystem;
using launcher::core::updates::BuiltInKeys;
using launcher::core::updates::Manifest;
using launcher::core::updates::ManifestAcceptance;
using launcher::core::updates::ManifestEntry;

// Packs small folders made in a temporary home, then reads the output back with the launcher's own
// manifest acceptance and by decompressing the blobs. A test starts from the fixture's game folder
// and a request that packs, changes one or the other, and runs the packer; Accepted and FromBlobs
// then turn the output back into a manifest and file contents. Packing again into the same output
// folder continues the release sequence there, which several tests rely on. Acceptance needs a
// signature from a key built into the launcher, so the keys in the request decide whether a
// manifest can be read back.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Makes the parent folders first, because a stream doesn't create them. An existing file is
// replaced, which is how a test turns one release's content into the next. The stream closes
// before returning, so the packer sees all the bytes.
void WriteFile(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// A view of the caller's string, not a copy: the string must stay alive and unchanged while the
// span is in use.
std::span<const std::uint8_t> BytesOf(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

class ReleasePackerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // 2504 bytes, which the request's chunk size of 1000 splits into 1000, 1000 and 504.
    WriteFile(game_ / "Velkorand.x86_64", std::string(2500, 'x') + "tail");
    // Adds the bit to the permissions already there; without the add option the call would replace
    // them and take away read access.
    fs::permissions(game_ / "Velkorand.x86_64", fs::perms::owner_exec, fs::perm_options::add);
    WriteFile(game_ / "data/Velkorand.pck", "pack data");
    // An empty file has no chunks, yet must still be listed in the manifest.
    WriteFile(game_ / "data/empty.bin", "");
    fs::create_symlink("data/Velkorand.pck", game_ / "current.pck");
  }

  PackRequest Request(const std::string& version = "0.42.1") const {
    PackRequest request;
    request.GameFolder = game_;
    request.Version = version;
    request.Launch = "Velkorand.x86_64";
    request.Channel = "live";
    request.Platforms = {"linux-x64", "linux-arm64"};
    request.Expires = std::chrono::system_clock::now() + std::chrono::hours(24);
    // Small enough that a file of a few kilobytes spans several chunks.
    request.ChunkSize = 1000;
    // A key whose signature the launcher build accepts, so a manifest from an unchanged request
    // passes Accepted.
    request.Keys = {SigningKey::FromPrivatePem(fs::path(VELKORAND_DEV_TRUST_DIR) / "manifest-primary.key.pem")};
    request.Output = out_;
    return request;
  }

  // The written manifest as the launcher's acceptance reads it with the keys built into it.
  Manifest Accepted(const std::string& channel = "live") const {
    // The envelope must be a named local: acceptance reads it through a span.
    const std::string envelope = ReadAll(ReleaseLayout::Manifest(out_, channel));
    const auto trusted = BuiltInKeys::Release();
    return ManifestAcceptance::Accept(BytesOf(envelope), trusted, channel, std::chrono::system_clock::now(),
                                      std::nullopt);
  }

  // A file's bytes put back together from its blobs.
  std::string FromBlobs(const ManifestEntry& entry) const {
    std::string bytes;
    for (const auto& chunk : entry.Chunks) {
      // A blob that doesn't decompress becomes an empty string, so it is reported by the hash
      // check below instead of throwing from here.
      const std::string plain = Gzip::Decompress(ReadAll(ReleaseLayout::Blob(out_, chunk.Sha256))).value_or("");
      // The EXPECT form is needed because the ASSERT macros can't be used in a function that
      // returns a value.
      EXPECT_EQ(launcher::core::base::Sha256::Hex(plain), chunk.Sha256);
      EXPECT_EQ(plain.size(), static_cast<std::size_t>(chunk.Size));
      bytes += plain;
    }
    return bytes;
  }

  // Has to stay first: both paths below are initialised from it.
  tests::TempHome home_;
  fs::path game_ = home_.Root() / "game";
  fs::path out_ = home_.Root() / "release";
};

TEST_F(ReleasePackerTest, WritesAManifestTheLauncherAcceptsAndBlobsThatRebuildEveryFile) {
  const PackResult result = ReleasePacker::Pack(Request());
  EXPECT_EQ(result.Sequence, 1);
  // Three regular files and the symlink. The launcher build's own file isn't in this count, though
  // its chunk is in the next one.
  EXPECT_EQ(result.Files, 4);
  // Counts chunk entries, not distinct blobs: the game's first two chunks are both 1000 'x' and
  // share a hash, yet count as two. The second platform doesn't double the number either.
  EXPECT_EQ(result.Chunks, 5);  // 3 + 1 for the game, 1 for the launcher build's file

  const Manifest manifest = Accepted();
  ASSERT_EQ(manifest.Platforms.size(), 2u);
  const auto& release = manifest.Platforms.at("linux-x64");
  EXPECT_EQ(release, manifest.Platforms.at("linux-arm64"));
  EXPECT_EQ(release.Game.Version, "0.42.1");
  // The request names no launcher folder, so the packer supplies a launcher build of its own,
  // numbered 1, with build.txt as its start file.
  EXPECT_EQ(release.Launcher.Build, 1);
  EXPECT_EQ(release.Launcher.Launch, "build.txt");
  ASSERT_EQ(release.Game.Files.size(), 4u);

  // Upper case sorts before lower case in byte order, so 'V' comes before 'c' and 'd', and
  // data/Velkorand.pck before data/empty.bin. A sort that ignored case would break the indexes
  // below.
  const auto& files = release.Game.Files;  // in byte order of their paths
  EXPECT_EQ(files[0].Path, "Velkorand.x86_64");
  EXPECT_TRUE(files[0].Exec);
  EXPECT_EQ(files[0].Chunks.size(), 3u);
  EXPECT_EQ(FromBlobs(files[0]), ReadAll(game_ / "Velkorand.x86_64"));
  // The entry's hash covers the whole file, apart from the hashes of its chunks.
  EXPECT_EQ(files[0].Sha256, launcher::core::base::Sha256::Hex(ReadAll(game_ / "Velkorand.x86_64")));
  EXPECT_EQ(files[1].Path, "current.pck");
  // The target is kept as written in the link, relative to the folder the link is in.
  EXPECT_EQ(files[1].SymlinkTarget, "data/Velkorand.pck");
  EXPECT_EQ(files[2].Path, "data/Velkorand.pck");
  EXPECT_FALSE(files[2].Exec);
  EXPECT_EQ(FromBlobs(files[2]), "pack data");
  EXPECT_EQ(files[3].Path, "data/empty.bin");
  EXPECT_TRUE(files[3].Chunks.empty());
}

TEST_F(ReleasePackerTest, ANextReleaseSharesTheBlobsOfUnchangedChunksAndGoesUpInSequence) {
  ReleasePacker::Pack(Request("0.42.1"));
  WriteFile(game_ / "data/Velkorand.pck", "new pack data");
  const PackResult second = ReleasePacker::Pack(Request("0.42.2"));
  // The request sets no sequence, so the packer goes one up from the release already in the output
  // folder.
  EXPECT_EQ(second.Sequence, 2);
  // Only the changed pack file, a single chunk of 13 bytes, needs a new blob; the other chunks are
  // found under their hashes from the first release.
  EXPECT_EQ(second.NewBlobs, 1);
  const Manifest manifest = Accepted();
  EXPECT_EQ(manifest.Sequence, 2);
  EXPECT_EQ(manifest.Platforms.at("linux-x64").Game.Version, "0.42.2");

  PackRequest explicitSequence = Request("0.42.3");
  // A sequence given in the request is used as it is, so the number may jump, here from 2 to 10.
  explicitSequence.Sequence = 10;
  EXPECT_EQ(ReleasePacker::Pack(explicitSequence).Sequence, 10);
}

TEST_F(ReleasePackerTest, ALauncherFolderIsPackedAsTheBuildThatGoesWithTheRelease) {
  const fs::path launcher = home_.Root() / "launcher";
  WriteFile(launcher / "velkorand-launcher", "#!/bin/sh\n");
  fs::permissions(launcher / "velkorand-launcher", fs::perms::owner_exec, fs::perm_options::add);
  PackRequest request = Request();
  request.LauncherFolder = launcher;
  request.LauncherLaunch = "velkorand-launcher";
  request.LauncherBuild = 39;
  // The lowest launcher build the release allows is separate from the build packed with it; 38 and
  // 39 differ so that a mix-up would show.
  request.MinLauncherBuild = 38;
  ReleasePacker::Pack(request);
  const Manifest manifest = Accepted();
  const auto& release = manifest.Platforms.at("linux-x64");
  EXPECT_EQ(release.MinLauncherBuild, 38);
  EXPECT_EQ(release.Launcher.Build, 39);
  ASSERT_EQ(release.Launcher.Files.size(), 1u);
  EXPECT_TRUE(release.Launcher.Files[0].Exec);
  EXPECT_EQ(FromBlobs(release.Launcher.Files[0]), "#!/bin/sh\n");
}

TEST_F(ReleasePackerTest, RefusesWhatTheLauncherWouldRefuseAndWritesNoManifest) {
  // Each change spoils one thing in a folder and request that would otherwise pack. For example,
  // DATA/x clashes with the existing data folder once case is ignored, and data/out pointing to
  // ../../x climbs from data to the version's root and then one level above it. The chunk size
  // 67108865 is 64 MiB plus one byte.
  const struct {
    const char* name;
    std::function<void(PackRequest&, const fs::path& game)> change;
    const char* says;
  } cases[] = {
      {"names differing in case", [](PackRequest&, const fs::path& game) { WriteFile(game / "DATA/x", "x"); },
       "differ only in case"},
      {"absolute link", [](PackRequest&, const fs::path& game) { fs::create_symlink("/etc/passwd", game / "passwd"); },
       "links to the absolute path"},
      {"link out of the version",
       [](PackRequest&, const fs::path& game) { fs::create_symlink("../../x", game / "data/out"); },
       "leaves the version directory"},
      {"missing start file", [](PackRequest& request, const fs::path&) { request.Launch = "nope"; },
       "launch \"nope\" isn't a file of the version"},
      {"device name", [](PackRequest&, const fs::path& game) { WriteFile(game / "aux.dat", "x"); }, "path \"aux.dat\""},
      {"bad version", [](PackRequest& request, const fs::path&) { request.Version = "../up"; }, "version"},
      {"unknown channel", [](PackRequest& request, const fs::path&) { request.Channel = "Live"; }, "isn't one of"},
      {"chunk too large", [](PackRequest& request, const fs::path&) { request.ChunkSize = 67108865; }, "a chunk is"},
  };
  for (const auto& c : cases) {
    // A fresh home for each case, so that neither a changed folder nor a written release carries
    // over to the next.
    tests::TempHome home;
    const fs::path game = home.Root() / "game";
    WriteFile(game / "Velkorand.x86_64", "x");
    WriteFile(game / "data/file", "y");
    // Starts from the fixture's request and moves both folders to this case's home. The change
    // runs last, so it can override what was set here.
    PackRequest request = Request();
    request.GameFolder = game;
    request.Output = home.Root() / "release";
    c.change(request, game);
    try {
      ReleasePacker::Pack(request);
      // Doesn't stop the loop, so the remaining cases still run. An exception of another type
      // isn't caught below and fails the test.
      ADD_FAILURE() << c.name << ": packed";
    } catch (const PackRefused& refused) {
      EXPECT_NE(std::string(refused.what()).find(c.says), std::string::npos) << c.name << ": " << refused.what();
    }
    // Uses the request's channel after the change, so for "Live" it looks at the path that name
    // would have given.
    EXPECT_FALSE(fs::exists(ReleaseLayout::Manifest(request.Output, request.Channel))) << c.name;
  }
}

TEST_F(ReleasePackerTest, SignsWithEveryKeyGivenAndWarnsWhenTheBuildTrustsNone) {
  PackRequest request = Request();
  // A newly generated P-256 key, which no launcher build can have built in. The shared pointer
  // frees it through EVP_PKEY_free.
  std::shared_ptr<EVP_PKEY> other(EVP_EC_gen("prime256v1"), EVP_PKEY_free);
  request.Keys = {SigningKey::From(other)};
  std::vector<std::string> lines;
  ReleasePacker::Pack(request, [&](std::string_view line) { lines.emplace_back(line); });
  // An untrusted key is a warning and not a refusal: the manifest is still written, and the
  // launcher is the one to reject it.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "[PACK] no signing key is one this launcher build trusts: it will refuse the manifest");
  EXPECT_THROW(Accepted(), launcher::core::updates::ManifestRefusedException);

  // The untrusted key stays in the list, so this shows that one trusted signature among several is
  // enough.
  request.Keys.push_back(SigningKey::FromPrivatePem(fs::path(VELKORAND_DEV_TRUST_DIR) / "manifest-backup.key.pem"));
  lines.clear();
  ReleasePacker::Pack(request, [&](std::string_view line) { lines.emplace_back(line); });
  EXPECT_TRUE(lines.empty());
  // Sequence 2 confirms that the first pack, although the launcher rejects it, took number 1.
  EXPECT_EQ(Accepted().Sequence, 2);
}

}  // namespace
}  // namespace velkorand::tools
