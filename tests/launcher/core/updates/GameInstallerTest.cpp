/*
 * Checks installs, updates and checks for updates against the test server, mostly through three
 * things: the files in the version folders, the "current" and "previous" pointers, and the blobs
 * requested. An update builds a version folder from chunks, taking those that files on disk
 * already hold and fetching the rest, then verifies it and switches the pointers. Request counts
 * add up over a whole test, so a test that measures a later run notes the count or the set of
 * blobs before it.
 */
#include "launcher/core/updates/GameInstaller.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/launcher/core/updates/InstallerFixture.h"

namespace velkorand::launcher::core::updates::testing {
namespace {

namespace fs = std::filesystem;

class GameInstallerTest : public InstallerFixture {};

TEST_F(GameInstallerTest, AFirstInstallLaysOutTheReleaseAndMakesItCurrent) {
  const TestRelease release = SmallRelease();
  Publish(release);

  const InstallOutcome outcome = Update();

  EXPECT_EQ(outcome.Result, InstallResult::Installed) << outcome.Reason.value_or("");
  EXPECT_EQ(outcome.Current, "0.42.1");
  EXPECT_EQ(outcome.Version, "0.42.1");
  const std::int64_t chunks = release.ChunkCount();
  std::int64_t bytes = 0;
  for (const GameFile& file : release.Files) bytes += static_cast<std::int64_t>(file.Content.size());
  // The three values are the release's chunks, the chunks downloaded and the bytes downloaded. On
  // an empty root all the chunks have to be downloaded.
  EXPECT_EQ(outcome.Stats, (InstallStats{chunks, chunks, bytes}));
  ASSERT_TRUE(outcome.Facts);
  EXPECT_EQ(*outcome.Facts, (RunFacts{RunKind::Install, kPlatform, "live", "0.42.1", std::nullopt, chunks, bytes, chunks,
                                      std::nullopt, std::nullopt, FailureKind::None, std::nullopt}));

  ExpectHolds("0.42.1", release);
  EXPECT_EQ(Pointer("current"), "0.42.1");
  EXPECT_EQ(Pointer("previous"), std::nullopt);
  // The manifest is kept exactly as it was published; later checks and repairs rely on it.
  EXPECT_EQ(tests::ReadFile(root_ / "manifests/0.42.1.json"), payloadText_);
  // The folder used while building must be gone once the version is in place.
  EXPECT_FALSE(fs::exists(root_ / "versions/0.42.1~partial"));
  EXPECT_EQ(Count(kManifestPath), 1u);
  EXPECT_EQ(BlobRequests(), static_cast<std::size_t>(chunks));
}

TEST_F(GameInstallerTest, ProgressGoesFromDownloadingEveryChunkToVerifyingEveryFile) {
  TestRelease release;
  release.Files = {{"a.bin", "0123456789abcdef0123", false, std::nullopt},  // chunks of 8, 8 and 4
                   {"b.bin", "bbbbbbbbb", true, std::nullopt}};              // 8 and 1
  release.Launch = "b.bin";
  Publish(release);
  ASSERT_EQ(Update().Result, InstallResult::Installed);

  using P = InstallPhase;
  // Totals are 20 + 9 = 29 bytes. Downloading moves chunk by chunk, through 8, 16 and 20, then 28
  // and 29. Verifying jumps by file, from 0 to 20 to 29. Repeated values are reports without new
  // bytes and belong to the expected list. The last field is 29 while downloading and -1 while
  // verifying.
  const std::vector<InstallProgress> expected = {
      {P::Downloading, 0, 29, 0, std::nullopt, 29},  {P::Downloading, 8, 29, 8, std::nullopt, 29},
      {P::Downloading, 16, 29, 16, std::nullopt, 29}, {P::Downloading, 20, 29, 20, std::nullopt, 29},
      {P::Downloading, 20, 29, 20, std::nullopt, 29}, {P::Downloading, 28, 29, 28, std::nullopt, 29},
      {P::Downloading, 29, 29, 29, std::nullopt, 29}, {P::Downloading, 29, 29, 29, std::nullopt, 29},
      {P::Verifying, 0, 29, 0, std::nullopt, -1},     {P::Verifying, 20, 29, 0, std::nullopt, -1},
      {P::Verifying, 20, 29, 0, std::nullopt, -1},    {P::Verifying, 29, 29, 0, std::nullopt, -1},
      {P::Verifying, 29, 29, 0, std::nullopt, -1},
  };
  EXPECT_EQ(Progress(), expected);
}

TEST_F(GameInstallerTest, ASecondRunIsUpToDateWithOneManifestRequestAndNoBlob) {
  Publish(SmallRelease());
  ASSERT_EQ(Update().Result, InstallResult::Installed);
  const std::size_t blobs = BlobRequests();

  const InstallOutcome outcome = Update();

  EXPECT_EQ(outcome.Result, InstallResult::UpToDate);
  // A run that installs nothing has no stats at all, which is not the same as stats of zero.
  EXPECT_EQ(outcome.Stats, std::nullopt);
  EXPECT_EQ(outcome.Current, "0.42.1");
  ASSERT_TRUE(outcome.Facts);
  EXPECT_EQ(outcome.Facts->Run, RunKind::Update);
  // An update that finds nothing to do still records the version it started from.
  EXPECT_EQ(outcome.Facts->FromVersion, "0.42.1");
  EXPECT_EQ(Count(kManifestPath), 2u);
  EXPECT_EQ(BlobRequests(), blobs);
}

TEST_F(GameInstallerTest, AnUpdateFetchesOnlyTheNewChunksAndKeepsTheFormerVersionAsPrevious) {
  const TestRelease first = SmallRelease("0.42.1");
  Publish(first);
  ASSERT_EQ(Update().Result, InstallResult::Installed);
  // Taken between the two updates, to tell the second one's blobs from the first one's.
  const std::set<std::string> before = BlobsRequested();

  const TestRelease second = SmallRelease("0.43.0");
  Publish(second);
  const InstallOutcome outcome = Update();

  ASSERT_EQ(outcome.Result, InstallResult::Installed) << outcome.Reason.value_or("");
  ExpectHolds("0.43.0", second);
  EXPECT_EQ(Pointer("current"), "0.43.0");
  EXPECT_EQ(Pointer("previous"), "0.42.1");
  ExpectHolds("0.42.1", first);

  std::set<std::string> fetched;
  for (const std::string& sha : BlobsRequested()) {
    if (!before.contains(sha)) fetched.insert(sha);
  }
  // The expected download is worked out from the manifests alone: chunks of the second release
  // that the first doesn't have.
  std::set<std::string> fresh;
  for (const ManifestEntry& entry : second.Entries()) {
    for (const ChunkRef& chunk : entry.Chunks) {
      if (!first.Chunks().contains(chunk.Sha256)) fresh.insert(chunk.Sha256);
    }
  }
  EXPECT_EQ(fetched, fresh);
  // The sets above hide repeated requests, so the total is compared as well.
  EXPECT_EQ(BlobRequests(), before.size() + fresh.size()) << "no chunk was fetched twice";
  ASSERT_TRUE(outcome.Stats);
  EXPECT_EQ(outcome.Stats->Downloaded, static_cast<std::int64_t>(fresh.size()));
  ASSERT_TRUE(outcome.Facts);
  EXPECT_EQ(outcome.Facts->Run, RunKind::Update);
  EXPECT_EQ(outcome.Facts->FromVersion, "0.42.1");
  EXPECT_EQ(outcome.Facts->Version, "0.43.0");
}

TEST_F(GameInstallerTest, ACheckComparesFileListsWithoutReadingTheGame) {
  Publish(SmallRelease("0.42.1"));
  ASSERT_EQ(Update().Result, InstallResult::Installed);
  // A damaged file doesn't change what a check answers: it compares lists only.
  tests::WriteFile(Version("0.42.1") / "data/Velkorand.pck", "damaged");

  InstallOutcome outcome = Check();
  EXPECT_EQ(outcome.Result, InstallResult::UpToDate);
  EXPECT_EQ(outcome.Version, "0.42.1");
  ASSERT_TRUE(outcome.Facts);
  EXPECT_EQ(outcome.Facts->Run, RunKind::Check);
  // The chunk count is filled in when the lists match; when an update is available, as below, it
  // is empty.
  EXPECT_EQ(outcome.Facts->Checked, SmallRelease().ChunkCount());
  EXPECT_EQ(outcome.Facts->Version, "0.42.1");

  Publish(SmallRelease("0.43.0"));
  outcome = Check();
  EXPECT_EQ(outcome.Result, InstallResult::UpdateAvailable);
  EXPECT_EQ(outcome.Version, "0.43.0");
  EXPECT_EQ(outcome.Current, "0.42.1");
  EXPECT_EQ(outcome.Facts->Checked, std::nullopt);
  // A check reports the newer version but leaves the pointer alone.
  EXPECT_EQ(Pointer("current"), "0.42.1");
}

TEST_F(GameInstallerTest, AReleaseThatOnlyChangesItsStartFileKeepsItsNewManifestWithoutDownloading) {
  TestRelease release = SmallRelease();
  Publish(release);
  ASSERT_EQ(Update().Result, InstallResult::Installed);
  const std::size_t blobs = BlobRequests();

  // Version and files stay the same and only the start file differs, so the manifest is new while
  // the content on disk already fits it.
  release.Launch = "data/shared.bin";
  Publish(release);
  EXPECT_EQ(Check().Result, InstallResult::UpdateAvailable);
  const InstallOutcome outcome = Update();

  EXPECT_EQ(outcome.Result, InstallResult::Installed);
  // All chunks are accounted for, with none downloaded.
  EXPECT_EQ(outcome.Stats, (InstallStats{release.ChunkCount(), 0, 0}));
  EXPECT_EQ(BlobRequests(), blobs);
  EXPECT_EQ(tests::ReadFile(root_ / "manifests/0.42.1.json"), payloadText_);
  const std::optional<Manifest> kept = GameRoot(root_.string()).Kept("0.42.1");
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->Platforms.at(kPlatform).Game.Launch, "data/shared.bin");
  // With the new manifest kept, the difference is gone; had the old one stayed, each check would
  // offer the same update again.
  EXPECT_EQ(Check().Result, InstallResult::UpToDate);
}

TEST_F(GameInstallerTest, AnIntactOlderVersionFolderIsSwitchedToWithoutDownloading) {
  const TestRelease first = SmallRelease("0.42.1");
  Publish(first);
  ASSERT_EQ(Update().Result, InstallResult::Installed);
  Publish(SmallRelease("0.43.0"));
  ASSERT_EQ(Update().Result, InstallResult::Installed);
  const std::size_t blobs = BlobRequests();

  // Version 0.42.1 is still on disk as "previous", so publishing it again needs no rebuild: the
  // two pointers trade places.
  Publish(first);
  const InstallOutcome outcome = Update();

  EXPECT_EQ(outcome.Result, InstallResult::Installed);
  EXPECT_EQ(outcome.Stats, (InstallStats{first.ChunkCount(), 0, 0}));
  EXPECT_EQ(Pointer("current"), "0.42.1");
  EXPECT_EQ(Pointer("previous"), "0.43.0");
  EXPECT_EQ(BlobRequests(), blobs);
}

TEST_F(GameInstallerTest, TwoUpdatesAtOnceRunOneAfterTheOther) {
  Publish(SmallRelease());
  // Both threads share one installer, so its own ordering of runs is what is tested.
  GameInstaller& installer = Installer();
  InstallOutcome first;
  InstallOutcome second;
  {
    // Both threads are joined where the inner block ends, so the two outcomes are complete before
    // they are read.
    std::jthread a([&] { first = installer.UpdateAsync({}, {}); });
    std::jthread b([&] { second = installer.UpdateAsync({}, {}); });
  }
  std::vector<InstallResult> results = {first.Result, second.Result};
  // Either thread may go first, so the results are sorted. The expected order is that of the
  // enumerators, with UpToDate before Installed.
  std::sort(results.begin(), results.end());
  EXPECT_EQ(results, (std::vector<InstallResult>{InstallResult::UpToDate, InstallResult::Installed}));
  // The run that came second found the finished version and fetched nothing.
  EXPECT_EQ(BlobRequests(), static_cast<std::size_t>(SmallRelease().ChunkCount()));
}

TEST_F(GameInstallerTest, AnUpdateBuildsLargeFilesOfManyChunksThroughASmallWindow) {
  // The window holds three chunks of 4096 bytes, 12288 in all, while big.pck has 41 chunks, so the
  // build has to move the window along many times.
  tuning_.WindowBytes = 3 * 4096;
  tuning_.FetchThreads = 3;
  TestRelease release;
  release.ChunkSize = 4096;
  release.Files = {{"big.pck", tests::NoiseBytes(40 * 4096 + 17, 3), false, std::nullopt},
                   {"repeat.pck", std::string(8 * 4096, 'z'), false, std::nullopt},
                   {"Velkorand.x86_64", tests::NoiseBytes(5000, 4), true, std::nullopt}};
  Publish(release);

  const InstallOutcome outcome = Update();

  ASSERT_EQ(outcome.Result, InstallResult::Installed) << outcome.Reason.value_or("");
  ExpectHolds("0.42.1", release);
  // The repeated chunk is fetched for each of its places in the file, as a build writing chunk
  // after chunk would fetch it, and the rest once each.
  const std::string zeros = Sha(std::string(4096, 'z'));
  EXPECT_EQ(Count("/v1/blobs/" + zeros), 8u);
  // Repeated places count too: 41 chunks for big.pck, 8 for repeat.pck and 2 for the 5000-byte
  // file make 51.
  EXPECT_EQ(outcome.Stats->Downloaded, release.ChunkCount());
}

TEST_F(GameInstallerTest, AChunkThatAnEarlierFileHoldsIsReadBackFromItNotFetched) {
  TestRelease release;
  // Exactly 8 bytes, one whole chunk, so it is cut out the same way at the start of a.bin and at
  // the end of b.bin.
  const std::string shared = "shared!!";
  release.Files = {{"a.bin", shared + "aaaaaaaa", false, std::nullopt},
                   {"b.bin", "bbbbbbbb" + shared, false, std::nullopt}};
  release.Launch = "a.bin";
  Publish(release);

  ASSERT_EQ(Update().Result, InstallResult::Installed);

  EXPECT_EQ(Count("/v1/blobs/" + Sha(shared)), 1u);
  // The two files have four chunk places but three different chunks.
  EXPECT_EQ(BlobRequests(), 3u);
  ExpectHolds("0.42.1", release);
}


TEST_F(GameInstallerTest, FilesWithTheLongestNamesAFolderHoldsInstall) {
  TestRelease release = SmallRelease();
  // 251 + 4 = 255 bytes, the longest name common Linux file systems allow. Building the file under
  // its own name plus a suffix would fail, as there is no room left.
  const std::string longest = std::string(251, 'n') + ".pck";
  release.Files.push_back({"data/" + longest, "a file with a name of 255 bytes", false, std::nullopt});
  release.Files.push_back({std::string(255, 'd') + "/" + longest, "and one in a folder of 255 bytes", false, std::nullopt});
  Publish(release);

  const InstallOutcome outcome = Update();

  ASSERT_EQ(outcome.Result, InstallResult::Installed) << outcome.Reason.value_or("");
  ExpectHolds("0.42.1", release);
}

TEST_F(GameInstallerTest, AnUpdateCopiesUnchangedFilesAsIndependentCopiesCheckedByTheirHashes) {
  TestRelease first = SmallRelease("0.42.1");
  first.Files.push_back({"data/same.bin", tests::NoiseBytes(3000, 7), false, std::nullopt});
  Publish(first);
  ASSERT_EQ(Update().Result, InstallResult::Installed);
  // One unchanged file is changed on disk after it was installed (same size): its chunks can't be
  // taken from there.
  std::string tampered = first.Files[2].Content;
  // One flipped bit in the first chunk, with the size unchanged, so only hashing the chunk as it
  // is copied can reveal it.
  tampered[3] = static_cast<char>(tampered[3] ^ 1);
  tests::WriteFile(Version("0.42.1") / "data/shared.bin", tampered);
  const std::set<std::string> before = BlobsRequested();

  TestRelease second = first;
  second.Version = "0.43.0";
  // The start file is the one file that differs between the releases; all the others are
  // candidates for copying.
  second.Files[0].Content = "#!/bin/sh\necho game 0.43.0\n";
  Publish(second);
  const InstallOutcome outcome = Update();

  ASSERT_EQ(outcome.Result, InstallResult::Installed) << outcome.Reason.value_or("");
  ExpectHolds("0.43.0", second);
  EXPECT_EQ(tests::ReadFile(Version("0.42.1") / "data/shared.bin"), tampered) << "the former version is only read";
  for (const char* path : {"data/same.bin", "data/Velkorand.pck", "data/shared.bin"}) {
    struct stat now {};
    struct stat former {};
    ASSERT_EQ(lstat((Version("0.43.0") / path).c_str(), &now), 0) << path;
    ASSERT_EQ(lstat((Version("0.42.1") / path).c_str(), &former), 0) << path;
    // A different inode and a link count of 1 rule out hard links. With a shared inode, damage to
    // one version's file would also damage the other's.
    EXPECT_NE(now.st_ino, former.st_ino) << path;
    EXPECT_EQ(now.st_nlink, 1u) << path;
  }
  std::set<std::string> fetched;
  for (const std::string& sha : BlobsRequested()) {
    if (!before.contains(sha)) fetched.insert(sha);
  }
  // The new chunks, and again the one chunk of the changed file that no longer hashes right.
  const std::vector<ManifestEntry> entries = second.Entries();
  std::set<std::string> expected;
  for (const ChunkRef& chunk : entries[0].Chunks) {
    if (!first.Chunks().contains(chunk.Sha256)) expected.insert(chunk.Sha256);
  }
  // The tampered file's chunk was already requested by the first install, so it is missing from
  // this set; the two checks below count its second fetch.
  EXPECT_EQ(fetched, expected);
  EXPECT_EQ(Count("/v1/blobs/" + entries[2].Chunks[0].Sha256), 2u);
  EXPECT_EQ(BlobRequests(), before.size() + expected.size() + 1);
}

}  // namespace
}  // namespace velkorand::launcher::core::updates::testing
