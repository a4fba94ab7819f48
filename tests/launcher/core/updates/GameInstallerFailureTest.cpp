#include "launcher/core/updates/GameInstaller.h"

#include <gtest/gtest.h>
#include <csignal>
#include <sys/resource.h>

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <future>
#include <thread>
#include <stop_token>
#include <set>
#include <string>
#include <vector>

#include "launcher/core/base/IoError.h"
#include "launcher/core/updates/NoChannelException.h"
#include "launcher/core/updates/ChunkIndex.h"
#include "tests/launcher/core/updates/InstallerFixture.h"
#include "tests/support/Need.h"

namespace velkorand::launcher::core::updates::testing {
namespace {

namespace fs = std::filesystem;

class GameInstallerFailureTest : public InstallerFixture {};

// ---- classification ----

struct ThrownCase {
  std::string Name;
  std::function<void()> Throw;
  InstallResult Result;
  std::string Reason;
};

class ClassifiedFailureTest : public InstallerFixture, public ::testing::WithParamInterface<ThrownCase> {};

TEST_P(ClassifiedFailureTest, AFailureOfTheManifestFetchBecomesItsOutcome) {
  const ThrownCase& thrown = GetParam();
  Publish(SmallRelease());
  manifestFunction_ = [&](std::stop_token) -> std::optional<std::vector<std::uint8_t>> {
    thrown.Throw();
    return std::nullopt;
  };

  const InstallOutcome outcome = Update();

  EXPECT_EQ(outcome.Result, thrown.Result);
  EXPECT_EQ(outcome.Reason, thrown.Reason);
  EXPECT_FALSE(outcome.PossibleTampering);
  EXPECT_EQ(outcome.Current, std::nullopt);
  ASSERT_TRUE(outcome.Facts);
  EXPECT_EQ(outcome.Facts->Failure, FailureKind::None);
  EXPECT_EQ(outcome.Facts->Channel, "live");
  EXPECT_EQ(outcome.Facts->Version, std::nullopt);
  EXPECT_EQ(BlobRequests(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    ByException, ClassifiedFailureTest,
    ::testing::Values(
        ThrownCase{"Unavailable", [] { throw DownloadUnavailableException("the downloads server can't be reached"); },
                   InstallResult::Offline, "the downloads server can't be reached"},
        ThrownCase{"Unauthorized", [] { throw DownloadUnauthorizedException("no download token"); },
                   InstallResult::NeedsCredential, "no download token"},
        ThrownCase{"ChannelUnavailable", [] { throw ChannelUnavailableException("live"); },
                   InstallResult::ChannelUnavailable,
                   "the downloads server refused the live channel even with a new download token"},
        ThrownCase{"NotGranted", [] { throw ChannelNotGrantedException("live"); }, InstallResult::ChannelUnavailable,
                   "downloads doesn't grant this download token the live channel"},
        ThrownCase{"Reselected", [] { throw ChannelReselectedException("live"); }, InstallResult::ChannelReselected,
                   "the downloads server refused the live channel, and your channels were read again"},
        ThrownCase{"NoChannel", [] { throw NoChannelException(); }, InstallResult::NoChannel,
                   "no channel is selected"}),
    [](const auto& info) { return info.param.Name; });

TEST_F(GameInstallerFailureTest, AnUnreachableServerIsOfflineAndARefusedTokenNeedsACredential) {
  server_->On("GET", kManifestPath,
              [](const tests::RecordedRequest&) { return tests::ScriptedAnswer::Text(503, R"({"error":"busy"})"); });
  EXPECT_EQ(Update().Result, InstallResult::Offline);

  downloads_ = std::make_shared<DownloadsClient>(
      server_->Origin(), 38, std::make_shared<ScriptedCredential>(std::vector<std::optional<std::string>>{std::nullopt}),
      handler_, log_.Sink());
  Publish(SmallRelease());
  EXPECT_EQ(Update().Result, InstallResult::NeedsCredential);
}

TEST_F(GameInstallerFailureTest, NoSelectedChannelAnswersNoChannel) {
  sourceSelected_ = false;
  const InstallOutcome outcome = Check();
  EXPECT_EQ(outcome.Result, InstallResult::NoChannel);
  EXPECT_EQ(outcome.Facts->Channel, std::nullopt);
  EXPECT_EQ(outcome.Facts->Run, RunKind::Check);
}

TEST_F(GameInstallerFailureTest, ARefusedManifestInstallsNothing) {
  const TestRelease release = SmallRelease();
  Publish(release);
  const std::string forged =
      tests::ManifestSigner::SignedEnvelope(payloadText_, {tests::ManifestSigner::Generate()});
  server_->On("GET", kManifestPath,
              [forged](const tests::RecordedRequest&) { return tests::ScriptedAnswer::Text(200, forged); });

  const InstallOutcome outcome = Update();

  EXPECT_EQ(outcome.Result, InstallResult::Refused);
  EXPECT_TRUE(outcome.PossibleTampering);
  ASSERT_TRUE(outcome.Facts);
  EXPECT_EQ(outcome.Facts->Refusal, ManifestRefusal::NoTrustedSignature);
  EXPECT_EQ(outcome.Facts->Failure, FailureKind::None);
  EXPECT_EQ(BlobRequests(), 0u);
  EXPECT_EQ(Pointer("current"), std::nullopt);
  EXPECT_FALSE(fs::exists(root_ / "versions"));
  EXPECT_TRUE(sequences_->Entries().empty());
}

TEST_F(GameInstallerFailureTest, AnOlderSequenceIsRefusedAsPossibleTampering) {
  Publish(SmallRelease("0.42.1"), 5);
  ASSERT_EQ(Update().Result, InstallResult::Installed);
  Publish(SmallRelease("0.43.0"), 4);

  const InstallOutcome outcome = Update();

  EXPECT_EQ(outcome.Result, InstallResult::Refused);
  EXPECT_TRUE(outcome.PossibleTampering);
  EXPECT_EQ(outcome.Facts->Refusal, ManifestRefusal::OlderSequence);
  EXPECT_EQ(outcome.Current, "0.42.1");
}

TEST_F(GameInstallerFailureTest, AManifestWithoutThisPlatformHasNoBuildAndRecordsNoMinimum) {
  stager_ = std::make_shared<TestStager>();
  PublishPlatforms({{"windows-x64", PlatformJson(SmallRelease())}});

  const InstallOutcome outcome = Check();

  EXPECT_EQ(outcome.Result, InstallResult::NoBuildForPlatform);
  EXPECT_EQ(outcome.Reason, "the manifest has no build for linux-x64");
  EXPECT_TRUE(stager_->minimums.empty());
  EXPECT_EQ(sequences_->Entries().size(), 1u) << "an accepted manifest is recorded all the same";
}

// ---- chunks ----

struct BadBlobCase {
  std::string Name;
  std::function<std::string(const std::string& content)> Body;
  FailureKind Failure;
};

class BadBlobTest : public InstallerFixture, public ::testing::WithParamInterface<BadBlobCase> {};

TEST_P(BadBlobTest, ABadBlobFailsTheBuildAndSwitchesNothing) {
  const TestRelease first = SmallRelease("0.42.1");
  Publish(first);
  ASSERT_EQ(Update().Result, InstallResult::Installed);
  const TestRelease second = SmallRelease("0.43.0");
  const ManifestEntry pack = second.Entries()[1];
  // The second chunk is new in this version ("0.43.0-d"), so it must be fetched.
  const std::string content = second.Files[1].Content.substr(second.ChunkSize, second.ChunkSize);
  const std::string body = GetParam().Body(content);
  OverrideBlob(pack.Chunks[1].Sha256,
               [body](const tests::RecordedRequest&) { return tests::ScriptedAnswer::Text(200, body); });
  Publish(second);

  const InstallOutcome outcome = Update();

  EXPECT_EQ(outcome.Result, InstallResult::Failed);
  ASSERT_TRUE(outcome.Facts);
  EXPECT_EQ(outcome.Facts->Failure, GetParam().Failure);
  EXPECT_EQ(outcome.Current, "0.42.1");
  EXPECT_EQ(Pointer("current"), "0.42.1");
  ExpectHolds("0.42.1", first);
  EXPECT_TRUE(fs::exists(root_ / "versions/0.43.0~partial")) << "the partial folder stays for the next build";
}

INSTANTIATE_TEST_SUITE_P(
    ByBody, BadBlobTest,
    ::testing::Values(BadBlobCase{"OtherBytesOfTheSameLength",
                                  [](const std::string& content) {
                                    std::string other = content;
                                    other[0] = static_cast<char>(other[0] ^ 1);
                                    return tests::Gzip(other);
                                  },
                                  FailureKind::ChunkCorrupt},
                      BadBlobCase{"NotGzip", [](const std::string& content) { return content; },
                                  FailureKind::ChunkRefused}),
    [](const auto& info) { return info.param.Name; });

// ---- stopping ----

// Files before, around and after a file of ten chunks, each chunk its own.
TestRelease StoppableRelease() {
  TestRelease release;
  release.Launch = "a.bin";
  std::string big;
  for (int i = 0; i < 10; ++i) big += "chunk-" + std::to_string(i) + "!";
  release.Files = {{"a.bin", "aaaaaaaa-first-a", false, std::nullopt},
                   {"big.pck", big, false, std::nullopt},
                   {"z.bin", "zzzzzzzz-after-z", true, std::nullopt}};
  return release;
}

// Stops the run once `chunks` chunks of big.pck are written.
IGameInstall::ProgressReceiver StopAfter(std::stop_source& stop, std::int64_t chunks) {
  return [&stop, chunks](const InstallProgress& progress) {
    // a.bin is 16 bytes; big.pck's chunks are 8 bytes each.
    if (progress.Phase == InstallPhase::Downloading && progress.Done == 16 + 8 * chunks) stop.request_stop();
  };
}

// The chunks of z.bin that its partly or wholly written file in the partial folder doesn't hold:
// files are written several at once, so z.bin may be written, in part or whole, while big.pck
// waits, and what it holds is kept like everything a stopped build wrote.
std::set<std::string> AfterStillMissing(const fs::path& partial, const ManifestEntry& after) {
  ChunkIndex index;
  index.AddInstalled(partial.string(), {after});
  std::set<std::string> missing;
  for (const ChunkRef& chunk : after.Chunks) {
    if (!index.Holds(chunk.Sha256, chunk.Size)) missing.insert(chunk.Sha256);
  }
  return missing;
}

TEST_F(GameInstallerFailureTest, AStoppedDownloadRaisesTheFactsAndTheNextUpdateFetchesOnlyWhatIsMissing) {
  const TestRelease release = StoppableRelease();
  const std::vector<ManifestEntry> entries = release.Entries();
  // The seventh chunk of big.pck never comes: the stop finds it under way.
  OverrideBlob(entries[1].Chunks[6].Sha256, [](const tests::RecordedRequest&) {
    tests::ScriptedAnswer answer = tests::ScriptedAnswer::Text(200, "");
    answer.StallBeforeHead = tests::TestHttpsServer::kForever;
    return answer;
  });
  Publish(release);

  std::stop_source stop;
  try {
    Installer().UpdateAsync(StopAfter(stop, 6), stop.get_token());
    FAIL() << "the run was not stopped";
  } catch (const InstallStoppedException& stopped) {
    EXPECT_STREQ(stopped.what(), "The operation was canceled.");
    EXPECT_TRUE(stopped.Token().stop_requested());
    EXPECT_EQ(stopped.Facts().Run, RunKind::Install);
    EXPECT_EQ(stopped.Facts().Downloaded, 2 + 6);
    EXPECT_EQ(stopped.Facts().Bytes, 16 + 6 * 8);
    EXPECT_EQ(stopped.Facts().Version, "0.42.1");
  }
  EXPECT_EQ(Pointer("current"), std::nullopt);
  EXPECT_TRUE(fs::exists(root_ / "versions/0.42.1~partial/a.bin"));
  const std::set<std::string> afterMissing = AfterStillMissing(root_ / "versions/0.42.1~partial", entries[2]);

  ClearOverrides();
  FetchWith("Bearer t2");
  const InstallOutcome outcome = Update();

  ASSERT_EQ(outcome.Result, InstallResult::Installed) << outcome.Reason.value_or("");
  ExpectHolds("0.42.1", release);
  std::set<std::string> fetched;
  std::size_t blobs = 0;
  for (const tests::RecordedRequest& request : server_->Requests()) {
    if (request.Path.rfind("/v1/blobs/", 0) != 0 || request.Header("Authorization") != "Bearer t2") continue;
    ++blobs;
    fetched.insert(request.Path.substr(10));
  }
  std::set<std::string> missing;
  for (std::size_t i = 6; i < 10; ++i) missing.insert(entries[1].Chunks[i].Sha256);
  missing.insert(afterMissing.begin(), afterMissing.end());
  EXPECT_EQ(fetched, missing);
  EXPECT_EQ(blobs, missing.size());
  EXPECT_EQ(outcome.Stats->Downloaded, static_cast<std::int64_t>(missing.size()));
}

TEST_F(GameInstallerFailureTest, AShorterSecondAttemptKeepsTheLongerPartOfAFile) {
  const TestRelease release = StoppableRelease();
  const std::vector<ManifestEntry> entries = release.Entries();
  // The seventh chunk of big.pck never comes in the stopped attempts: files are written several
  // at once, ahead of their reports, and this holds big.pck at six chunks however far ahead its
  // writer gets.
  OverrideBlob(entries[1].Chunks[6].Sha256, [](const tests::RecordedRequest&) {
    tests::ScriptedAnswer answer = tests::ScriptedAnswer::Text(200, "");
    answer.StallBeforeHead = tests::TestHttpsServer::kForever;
    return answer;
  });
  Publish(release);
  std::stop_source first;
  EXPECT_THROW(Installer().UpdateAsync(StopAfter(first, 6), first.get_token()), InstallStoppedException);
  // The second attempt reads the six chunks back and stops after three of them.
  std::stop_source second;
  try {
    Installer().UpdateAsync(StopAfter(second, 3), second.get_token());
    FAIL() << "the run was not stopped";
  } catch (const InstallStoppedException& stopped) {
    EXPECT_EQ(stopped.Facts().Downloaded, 0) << "the chunks came from the partly written file";
  }
  EXPECT_EQ(fs::file_size(root_ / "versions/0.42.1~partial/big.pck"), 6u * 8u);
  const std::set<std::string> afterMissing = AfterStillMissing(root_ / "versions/0.42.1~partial", entries[2]);
  ClearOverrides();

  // The chunks the last attempt asked for, each once: the six already in the partly written file
  // are never fetched again.
  FetchWith("Bearer t3");
  ASSERT_EQ(Update().Result, InstallResult::Installed);
  std::set<std::string> fetched;
  std::size_t blobs = 0;
  for (const tests::RecordedRequest& request : server_->Requests()) {
    if (request.Path.rfind("/v1/blobs/", 0) != 0 || request.Header("Authorization") != "Bearer t3") continue;
    ++blobs;
    fetched.insert(request.Path);
  }
  EXPECT_EQ(fetched.size(), 4u + afterMissing.size());
  EXPECT_EQ(blobs, fetched.size());
  ExpectHolds("0.42.1", release);
}

TEST_F(GameInstallerFailureTest, AStopWhileWaitingForTheRunLockIsAPlainCancellation) {
  Publish(SmallRelease());
  std::stop_source inside;
  std::promise<void> entered;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  manifestFunction_ = [&](std::stop_token) -> std::optional<std::vector<std::uint8_t>> {
    entered.set_value();
    released.wait();
    return std::nullopt;
  };
  GameInstaller& installer = Installer();
  std::jthread holder([&] { installer.CheckAsync({}, {}); });
  entered.get_future().wait();

  std::stop_source waiting;
  std::jthread waiter([&] {
    try {
      installer.UpdateAsync({}, waiting.get_token());
      ADD_FAILURE() << "the update ran";
    } catch (const InstallStoppedException&) {
      ADD_FAILURE() << "a stop while waiting is not a stopped run";
    } catch (const base::Cancelled&) {
    }
  });
  waiting.request_stop();
  waiter.join();
  release.set_value();
}

// ---- the disk ----

// A game folder on a small tmpfs of its own, unmounted afterwards.
class SmallDiskTest : public InstallerFixture {
 protected:
  void SetUp() override {
    InstallerFixture::SetUp();
    const bool mounted = ::mount("tmpfs", root_.c_str(), "tmpfs", 0, "size=256k,mode=0755") == 0;
    const int code = errno;
    // FileSizeLimitTest below tests the same without a privilege; this one needs mount rights.
    VELKORAND_NEED(mounted, "can't mount a small tmpfs for the full disk (" << std::strerror(code) << ")");
    mounted_ = true;
  }
  void TearDown() override {
    if (mounted_) ::umount2(root_.c_str(), MNT_DETACH);
    InstallerFixture::TearDown();
  }
  void Grow() { ASSERT_EQ(::mount("tmpfs", root_.c_str(), "tmpfs", MS_REMOUNT, "size=4m,mode=0755"), 0); }

  bool mounted_ = false;
};

TEST_F(SmallDiskTest, AFullDiskFailsTheBuildAndLeavesTheInstalledVersionCurrent) {
  const TestRelease first = SmallRelease("0.42.1");
  Publish(first);
  ASSERT_EQ(Update().Result, InstallResult::Installed);

  TestRelease second = SmallRelease("0.43.0");
  second.ChunkSize = 65536;
  second.Files[1].Content = tests::NoiseBytes(1024 * 1024, 9);
  Publish(second);
  const InstallOutcome outcome = Update();

  EXPECT_EQ(outcome.Result, InstallResult::Failed);
  ASSERT_TRUE(outcome.Facts);
  EXPECT_EQ(outcome.Facts->Failure, FailureKind::DiskFull) << outcome.Reason.value_or("");
  EXPECT_EQ(Pointer("current"), "0.42.1");
  EXPECT_EQ(Pointer("previous"), std::nullopt);
  ExpectHolds("0.42.1", first);
  EXPECT_EQ(tests::ReadFile(root_ / "manifests/0.42.1.json").find("0.43.0"), std::string::npos);

  Grow();
  const InstallOutcome later = Update();
  EXPECT_EQ(later.Result, InstallResult::Installed) << later.Reason.value_or("");
  ExpectHolds("0.43.0", second);
  EXPECT_EQ(Pointer("current"), "0.43.0");
}

// The same full disk without any privilege: a file-size limit on this process (as "ulimit -f"
// sets), under which a write past the limit fails with EFBIG. The launcher ignores SIGXFSZ, as
// this test does, so the write fails rather than the process ending.
class FileSizeLimitTest : public InstallerFixture {
 protected:
  void SetUp() override {
    InstallerFixture::SetUp();
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &savedSignal_), 0);
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved_), 0);
  }
  void TearDown() override {
    Lift();
    ::sigaction(SIGXFSZ, &savedSignal_, nullptr);
    InstallerFixture::TearDown();
  }
  void Limit(rlim_t bytes) {
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  }
  void Lift() { ::setrlimit(RLIMIT_FSIZE, &saved_); }

  rlimit saved_{};
  struct sigaction savedSignal_ {};
};

TEST_F(FileSizeLimitTest, AFileOverTheSizeLimitFailsTheBuildAsAFullDiskAndLeavesTheInstalledVersionCurrent) {
  const TestRelease first = SmallRelease("0.42.1");
  Publish(first);
  ASSERT_EQ(Update().Result, InstallResult::Installed);

  TestRelease second = SmallRelease("0.43.0");
  second.ChunkSize = 65536;
  second.Files[1].Content = tests::NoiseBytes(1024 * 1024, 9);
  Publish(second);
  Limit(256 * 1024);
  const InstallOutcome outcome = Update();
  Lift();

  EXPECT_EQ(outcome.Result, InstallResult::Failed);
  ASSERT_TRUE(outcome.Facts);
  EXPECT_EQ(outcome.Facts->Failure, FailureKind::DiskFull) << outcome.Reason.value_or("");
  EXPECT_EQ(Pointer("current"), "0.42.1");
  EXPECT_EQ(Pointer("previous"), std::nullopt);
  ExpectHolds("0.42.1", first);

  const InstallOutcome later = Update();
  EXPECT_EQ(later.Result, InstallResult::Installed) << later.Reason.value_or("");
  ExpectHolds("0.43.0", second);
  EXPECT_EQ(Pointer("current"), "0.43.0");
}

}  // namespace
}  // namespace velkorand::launcher::core::updates::testing
