/*
 * Checks repairs of an installed version and the clean-up of old version folders, by damaging or
 * adding files under the game root between runs. A repair compares the current folder with its
 * kept manifest and, when something is wrong, builds a fresh folder with a suffix such as "~1" and
 * points "current" at it. Chunks come from intact files on disk where possible and from the server
 * otherwise, so many tests take request counts before the run and compare them after it. The
 * clean-up tests cover versions in use and requests made from another thread or in the middle of a
 * run.
 */
#include "launcher/core/updates/GameInstaller.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "launcher/core/base/Signal.h"
#include "tests/launcher/core/updates/InstallerFixture.h"

namespace velkorand::launcher::core::updates::testing {
namespace {

namespace fs = std::filesystem;

class GameInstallerRepairTest : public InstallerFixture {
 protected:
  // 0.42.1 installed over 0.41.0, which is "previous".
  void InstallTwo() {
    Publish(SmallRelease("0.41.0"));
    ASSERT_EQ(Update().Result, InstallResult::Installed);
    Publish(release_);
    ASSERT_EQ(Update().Result, InstallResult::Installed);
    ASSERT_EQ(Pointer("previous"), "0.41.0");
    // Drops the reports of the two installs, so that Progress() later holds the repair's reports
    // alone.
    ForgetProgress();
  }
  // Flips one bit in every byte, which spoils all the file's chunks but keeps its size, so the
  // damage shows in the content alone. A second call would flip the bits back and restore the
  // file.
  void Damage() {
    const fs::path pack = Version("0.42.1") / "data/Velkorand.pck";
    std::string bytes = tests::ReadFile(pack);
    for (char& c : bytes) c = static_cast<char>(c ^ 0x20);
    tests::WriteFile(pack, bytes);
  }

  // The release that InstallTwo leaves as current, and the content a repaired folder is compared
  // with.
  TestRelease release_ = SmallRelease("0.42.1");
};

TEST_F(GameInstallerRepairTest, ADamagedFileIsRebuiltIntoANewFolderThatBecomesCurrent) {
  InstallTwo();
  Damage();
  // Both counts are taken after the installs, so the differences checked below come from the
  // repair alone.
  const std::size_t manifests = Count(kManifestPath);
  const std::size_t blobs = BlobRequests();

  const InstallOutcome outcome = Repair();

  EXPECT_EQ(outcome.Result, InstallResult::Repaired) << outcome.Reason.value_or("");
  // The folder name gains a suffix while the version stays 0.42.1; code that needs the version
  // must not read it from the folder name.
  EXPECT_EQ(outcome.Current, "0.42.1~1");
  EXPECT_EQ(outcome.Version, "0.42.1");
  EXPECT_EQ(outcome.Damaged, (std::vector<std::string>{"data/Velkorand.pck"}));
  ASSERT_TRUE(outcome.Facts);
  EXPECT_EQ(outcome.Facts->Run, RunKind::Repair);
  EXPECT_EQ(outcome.Facts->Channel, "live");
  EXPECT_EQ(outcome.Facts->Damaged, 1);
  // Every chunk of the release counts as verified, those of the damaged file included.
  EXPECT_EQ(outcome.Facts->Verified, release_.ChunkCount());
  // Of the damaged file, only the chunks that no intact file holds (here, none of 0.41.0's).
  std::int64_t packChunks = 0;
  // Relies on the order of files in SmallRelease: entry 1 is the pack that Damage() spoils.
  const ManifestEntry pack = release_.Entries()[1];
  const std::map<std::string, std::string> older = SmallRelease("0.41.0").Chunks();
  for (const ChunkRef& chunk : pack.Chunks) {
    if (!older.contains(chunk.Sha256)) ++packChunks;
  }
  // If the two packs shared all their chunks, the download checks below would pass with nothing
  // fetched.
  ASSERT_GT(packChunks, 0);
  EXPECT_EQ(outcome.Facts->Downloaded, packChunks);

  ExpectHolds("0.42.1~1", release_);
  EXPECT_EQ(Pointer("current"), "0.42.1~1");
  EXPECT_EQ(Pointer("previous"), "0.41.0") << "the damaged folder is not offered as the previous version";
  EXPECT_FALSE(fs::exists(Version("0.42.1"))) << "clean-up removes the damaged folder";
  EXPECT_EQ(Count(kManifestPath), manifests) << "a repair fetches no manifest";
  EXPECT_EQ(BlobRequests(), blobs + static_cast<std::size_t>(packChunks));
}

// The files the repair found intact aren't read again to count what it fetches, but each chunk
// copied from them is checked as it is taken: damage done after the check that the count trusts
// is still caught, and the chunk is fetched instead of copied.
TEST_F(GameInstallerRepairTest, ChunksOfIntactFilesAreCheckedWhenTakenEvenWhenTheCountTrustedThem) {
  InstallTwo();
  Damage();
  const ManifestEntry pack = release_.Entries()[1];
  const ManifestEntry shared = release_.Entries()[2];
  const std::map<std::string, std::string> older = SmallRelease("0.41.0").Chunks();
  // The bytes the rebuild is expected to announce as its download: the pack's chunks that 0.41.0
  // doesn't hold either.
  std::int64_t packBytes = 0;
  for (const ChunkRef& chunk : pack.Chunks) {
    if (!older.contains(chunk.Sha256)) packBytes += chunk.Size;
  }
  ASSERT_GT(packBytes, 0);
  // The installs have already requested this chunk, so the repair's own fetch shows as one more
  // than this count.
  const std::size_t sharedFirst = Count("/v1/blobs/" + shared.Chunks[0].Sha256);
  bool damagedLate = false;
  std::vector<InstallProgress> reports;
  const auto damageShared = [&](const InstallProgress& progress) {
    reports.push_back(progress);
    // The damage must be done once. The report with Done equal to Total comes more than once while
    // verifying, and a second pass would flip the same bit back and heal the files.
    if (progress.Phase != InstallPhase::Verifying || progress.Done != progress.Total || damagedLate) return;
    // The folder checked, the rebuild not begun: every copy of the shared file's first chunk goes
    // bad after the check that the count trusts.
    damagedLate = true;
    // Both installed folders hold the chunk; leaving one copy intact would let the rebuild take it
    // from there and fetch nothing.
    for (const char* folder : {"0.41.0", "0.42.1"}) {
      std::string bytes = tests::ReadFile(Version(folder) / shared.Path);
      bytes[3] = static_cast<char>(bytes[3] ^ 1);
      tests::WriteFile(Version(folder) / shared.Path, bytes);
    }
  };

  const InstallOutcome outcome = Installer().RepairAsync(damageShared, {});

  ASSERT_EQ(outcome.Result, InstallResult::Repaired) << outcome.Reason.value_or("");
  // The shared file passed its check before it was changed, so it is not listed as damaged
  // although its chunk has to be fetched again.
  EXPECT_EQ(outcome.Damaged, (std::vector<std::string>{"data/Velkorand.pck"}));
  ExpectHolds("0.42.1~1", release_);
  EXPECT_EQ(Count("/v1/blobs/" + shared.Chunks[0].Sha256), sharedFirst + 1);
  // Shows that at least one Downloading report was seen; without it the loop could pass without
  // comparing anything.
  bool downloading = false;
  for (const InstallProgress& progress : reports) {
    if (progress.Phase != InstallPhase::Downloading) continue;
    downloading = true;
    EXPECT_EQ(progress.ToFetch, packBytes) << "counted before the late damage, the damaged file's chunks read back";
  }
  EXPECT_TRUE(downloading);
}

TEST_F(GameInstallerRepairTest, VerifyingReportsEachFileInEntryOrder) {
  TestRelease release;
  release.Launch = "a.bin";
  // The first file is two chunks of 1 MiB and a last one of 5 bytes. The link has no bytes of its
  // own, so the total is 2097157 + 3 = 2097160.
  release.Files = {{"a.bin", std::string(2 * 1048576 + 5, 'a'), false, std::nullopt},
                   {"link", "", false, std::string("a.bin")},
                   {"b.bin", "bbb", false, std::nullopt}};
  release.ChunkSize = 1048576;
  Publish(release);
  ASSERT_EQ(Update().Result, InstallResult::Installed);
  ForgetProgress();

  const InstallOutcome outcome = Repair();

  EXPECT_EQ(outcome.Result, InstallResult::Verified);
  EXPECT_EQ(outcome.Damaged, std::vector<std::string>{});
  EXPECT_EQ(outcome.Facts->Damaged, 0);
  EXPECT_EQ(outcome.Facts->Verified, release.ChunkCount());
  const std::int64_t a = 2 * 1048576 + 5;
  const std::int64_t total = a + 3;
  using P = InstallPhase;
  // The repeated values belong to the sequence: after 0, 1048576 and 2097152, both 2097157 and
  // 2097160 are reported twice. A report can come without new bytes, so dropping repeats in the
  // installer would fail here.
  const std::vector<InstallProgress> expected = {
      {P::Verifying, 0, total, 0, std::nullopt, -1},
      {P::Verifying, 1048576, total, 0, std::nullopt, -1},
      {P::Verifying, 2 * 1048576, total, 0, std::nullopt, -1},
      {P::Verifying, a, total, 0, std::nullopt, -1},
      {P::Verifying, a, total, 0, std::nullopt, -1},
      {P::Verifying, total, total, 0, std::nullopt, -1},
      {P::Verifying, total, total, 0, std::nullopt, -1},
  };
  EXPECT_EQ(Progress(), expected);
}

TEST_F(GameInstallerRepairTest, WithAnotherChannelSelectedDamageIsNotRepairedButIntactFilesVerify) {
  InstallTwo();
  // Both versions came from live. Checking them needs nothing from the selected channel, so an
  // intact version still verifies.
  channel_ = "beta";
  EXPECT_EQ(Repair().Result, InstallResult::Verified);

  Damage();
  const std::size_t blobs = BlobRequests();
  const InstallOutcome outcome = Repair();

  EXPECT_EQ(outcome.Result, InstallResult::Failed);
  EXPECT_EQ(outcome.Reason,
            "version 0.42.1 came from the live channel, not the selected beta: select live in Settings to repair it, "
            "or update to beta's version");
  EXPECT_EQ(outcome.Facts->Failure, FailureKind::OtherChannel);
  EXPECT_EQ(outcome.Damaged, (std::vector<std::string>{"data/Velkorand.pck"}));
  // The refusal comes after the check but before any download, and the damaged version stays
  // current.
  EXPECT_EQ(BlobRequests(), blobs);
  EXPECT_EQ(Pointer("current"), "0.42.1");
}

TEST_F(GameInstallerRepairTest, WithoutAChannelARepairUsesOnlyChunksOnDisk) {
  InstallTwo();
  // From here on a run has no source to download from and must make do with the chunks on disk.
  sourceSelected_ = false;
  // A lost executable bit needs no download: the bytes are all on disk.
  ::chmod(Version("0.42.1/Velkorand.x86_64").c_str(), 0644);
  InstallOutcome outcome = Repair();
  EXPECT_EQ(outcome.Result, InstallResult::Repaired) << outcome.Reason.value_or("");
  // The facts still name live, although no channel is selected any more.
  EXPECT_EQ(outcome.Facts->Channel, "live");
  ExpectHolds("0.42.1~1", release_);

  const fs::path pack = Version("0.42.1~1") / "data/Velkorand.pck";
  // Same size, but every byte is now a question mark. The repair needs chunks it can't find on
  // disk, so it ends in NoChannel and still lists the damaged file.
  tests::WriteFile(pack, std::string(tests::ReadFile(pack).size(), '?'));
  outcome = Repair();
  EXPECT_EQ(outcome.Result, InstallResult::NoChannel);
  EXPECT_EQ(outcome.Damaged, (std::vector<std::string>{"data/Velkorand.pck"}));
}

TEST_F(GameInstallerRepairTest, NothingInstalledOrNoKeptManifestCantBeRepaired) {
  InstallOutcome outcome = Repair();
  EXPECT_EQ(outcome.Result, InstallResult::Failed);
  EXPECT_EQ(outcome.Reason, "nothing is installed to repair");
  EXPECT_EQ(outcome.Facts->Failure, FailureKind::NothingToRepair);
  EXPECT_EQ(outcome.Facts->Damaged, 0);

  InstallTwo();
  // The kept manifest is what a repair compares the files with. Without it even the version can't
  // be named, which is why Version is empty below.
  fs::remove(root_ / "manifests/0.42.1.json");
  outcome = Repair();
  EXPECT_EQ(outcome.Result, InstallResult::Failed);
  EXPECT_EQ(outcome.Reason,
            "the installed version's kept manifest is missing or unreadable, so it can't be checked: Update installs "
            "it again");
  EXPECT_EQ(outcome.Facts->Failure, FailureKind::NoKeptManifest);
  EXPECT_EQ(outcome.Version, std::nullopt);
}

TEST_F(GameInstallerRepairTest, AStopWhileVerifyingIsAStoppedRun) {
  InstallTwo();
  std::stop_source stop;
  // Asks for the stop from inside the first progress report, so the run is certain to have begun
  // and not to have finished its check.
  const auto stopAtOnce = [&](const InstallProgress&) { stop.request_stop(); };
  try {
    Installer().RepairAsync(stopAtOnce, stop.get_token());
    // FAIL() returns from the test and doesn't throw, so the catch below can't swallow it.
    FAIL() << "the repair was not stopped";
  } catch (const InstallStoppedException& stopped) {
    EXPECT_EQ(stopped.Facts().Run, RunKind::Repair);
    EXPECT_EQ(stopped.Facts().Damaged, 0);
  }
  EXPECT_EQ(Pointer("current"), "0.42.1");
}

// ---- clean-up ----

TEST_F(GameInstallerRepairTest, AVersionInUseStaysUntilACleanUpAfterTheGameEnds) {
  Publish(SmallRelease("0.41.0"));
  ASSERT_EQ(Update().Result, InstallResult::Installed);
  // Marked before two more installs. Once 0.43.0 is current and 0.42.1 is previous, neither
  // pointer protects 0.41.0, and being in use is all that keeps it.
  inUse_.insert("0.41.0");
  Publish(SmallRelease("0.42.1"));
  ASSERT_EQ(Update().Result, InstallResult::Installed);
  Publish(SmallRelease("0.43.0"));
  ASSERT_EQ(Update().Result, InstallResult::Installed);
  EXPECT_TRUE(fs::exists(Version("0.41.0"))) << "a running game uses it";

  {
    // The inner block gives up mutex_ before CleanUp is called, so the clean-up doesn't run while
    // the test holds it.
    std::lock_guard lock(mutex_);
    inUse_.clear();
  }
  Installer().CleanUp();  // the game exited, no run holds the lock: at once
  EXPECT_FALSE(fs::exists(Version("0.41.0")));
  // The kept manifest goes together with its version folder.
  EXPECT_FALSE(fs::exists(root_ / "manifests/0.41.0.json"));
  EXPECT_TRUE(fs::exists(Version("0.42.1")));
  EXPECT_TRUE(fs::exists(Version("0.43.0")));
}

TEST_F(GameInstallerRepairTest, TheGamesExitOnTheRunnersThreadCleansUpAtOnce) {
  Publish(SmallRelease("0.42.1"));
  ASSERT_EQ(Update().Result, InstallResult::Installed);
  // A leftover folder that neither pointer names and no game uses, so a clean-up is free to remove
  // it.
  fs::create_directories(Version("0.40.0"));
  base::Signal<> exited;  // as the game runner raises it, on its watch thread
  GameInstaller& installer = Installer();
  exited.Connect([&installer] { installer.CleanUp(); });
  // Joined at once, so the handler has finished on the other thread before the folders are
  // checked.
  std::jthread([&] { exited.Emit(); }).join();
  EXPECT_FALSE(fs::exists(Version("0.40.0")));
  EXPECT_TRUE(fs::exists(Version("0.42.1")));
}

TEST_F(GameInstallerRepairTest, ACleanUpAskedForDuringARunWaitsForItsEnd) {
  Publish(SmallRelease("0.42.1"));
  ASSERT_EQ(Update().Result, InstallResult::Installed);
  bool leftDuringTheRun = false;
  manifestFunction_ = [&](std::stop_token) -> std::optional<std::vector<std::uint8_t>> {
    // Made once the run holds the lock: the run's own start has already cleaned up.
    fs::create_directories(Version("0.40.0"));
    // Called from inside the run, which can't go on until this function returns. CleanUp must
    // therefore put the work off and return; waiting for the run's end here would hang both.
    Installer().CleanUp();
    leftDuringTheRun = fs::exists(Version("0.40.0"));
    return std::nullopt;
  };

  // A manifest function that returns nothing makes the check answer UpToDate. The postponed
  // clean-up is done by the time the call returns.
  EXPECT_EQ(Check().Result, InstallResult::UpToDate);

  EXPECT_TRUE(leftDuringTheRun);
  EXPECT_FALSE(fs::exists(Version("0.40.0")));
}

}  // namespace
}  // namespace velkorand::launcher::core::updates::testing
