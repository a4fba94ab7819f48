/*
 * Turns a TestRelease into manifest JSON and gzip'd chunks, serves both, and lets tests run a
 * GameInstaller against them. Publish stores the chunks under the SHA-256 of their plain bytes
 * before it puts up the signed manifest, and BlobAnswer looks for a test's override before it
 * serves a stored chunk. The installer is built on first use, so its stager, tuning and launcher
 * build must be set before the first Update, Check or Repair. Server routes, installer callbacks
 * and the test share state under mutex_, which a test must not hold during a run. TestStager
 * guards its own records with a separate mutex.
 */
#pragma once
// A game installer over a real game folder in a test home, installing from a downloads server on
// loopback HTTPS that serves a signed manifest of the "live" channel and the gzip'd blobs of the
// releases a test publishes, through the launcher's own downloads handler. Every request is
// recorded, so tests count what was fetched.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "launcher/core/updates/BuiltInKeys.h"
#include "launcher/core/updates/GameInstaller.h"
#include "launcher/core/updates/ILauncherStager.h"
#include "launcher/core/updates/InstallStoppedException.h"
#include "tests/launcher/core/updates/DownloadsFixture.h"
#include "tests/launcher/core/updates/GameFiles.h"
#include "tests/support/ManifestSigner.h"
#include "tests/support/TempHome.h"

namespace velkorand::launcher::core::updates::testing {

// Used both as the installer's platform and as the manifest's key in Publish; the two must match
// for the installer to find the release.
constexpr const char* kPlatform = "linux-x64";
constexpr const char* kManifestPath = "/v1/channels/live/manifest";

// One file of a release as the test writes it.
struct GameFile {
  // Relative to the version's folder; ExpectHolds joins it to that folder.
  std::string Path;
  std::string Content;
  // An installed file must have mode 0755 when this is set and 0644 when it is not.
  bool Exec = false;
  std::optional<std::string> Link;  // a symbolic link with this target instead of a file
};

// A game release, cut into chunks of ChunkSize bytes.
struct TestRelease {
  std::string Version = "0.42.1";
  std::string Launch = "Velkorand.x86_64";
  std::vector<GameFile> Files;
  // Must be above zero, because Chunks() advances by this amount. The launcher content below has
  // 17 bytes and is cut into chunks of 8, 8 and 1.
  std::size_t ChunkSize = 8;
  std::int64_t MinLauncherBuild = 1;
  std::int64_t LauncherBuild = 38;
  std::string LauncherContent = "launcher build 38";

  std::vector<ManifestEntry> Entries() const {
    std::vector<ManifestEntry> entries;
    for (const GameFile& file : Files) {
      entries.push_back(file.Link ? LinkEntry(file.Path, *file.Link)
                                  : FileEntry(file.Path, file.Content, file.Exec, ChunkSize));
    }
    return entries;
  }
  // Counts the game's chunks as the entries list them, so repeated content counts again and the
  // launcher is left out. Chunks() differs on both points.
  std::int64_t ChunkCount() const {
    std::int64_t count = 0;
    for (const ManifestEntry& entry : Entries()) count += static_cast<std::int64_t>(entry.Chunks.size());
    return count;
  }
  // Every distinct chunk's bytes by its SHA-256, launcher build included.
  std::map<std::string, std::string> Chunks() const {
    std::map<std::string, std::string> chunks;
    const auto add = [&](const std::string& content, std::size_t size) {
      // substr stops at the end of the content, so the last part may be shorter, and empty content
      // adds no chunk.
      for (std::size_t at = 0; at < content.size(); at += size) {
        const std::string part = content.substr(at, size);
        // Equal parts share one key, so content that occurs twice is served as a single blob.
        chunks[Sha(part)] = part;
      }
    };
    for (const GameFile& file : Files) {
      if (!file.Link) add(file.Content, ChunkSize);
    }
    // Uses the chunk size that PlatformJson gives the launcher's entry. With another size the
    // manifest would name blobs that are not served.
    add(LauncherContent, ChunkSize);
    return chunks;
  }
};

inline nlohmann::ordered_json EntryJson(const ManifestEntry& entry) {
  // A link has neither size, digest nor chunks, so its entry ends here with path and target.
  if (entry.SymlinkTarget) return {{"path", entry.Path}, {"symlink", *entry.SymlinkTarget}};
  // Starts as an explicit array, so an empty file gets [] and not null.
  nlohmann::ordered_json chunks = nlohmann::ordered_json::array();
  for (const ChunkRef& chunk : entry.Chunks) chunks.push_back({{"size", chunk.Size}, {"sha256", chunk.Sha256}});
  nlohmann::ordered_json json = {{"path", entry.Path}, {"size", entry.Size}, {"sha256", entry.Sha256}};
  // The key is written for executables and left out otherwise, not written as false.
  if (entry.Exec) json["exec"] = true;
  json["chunks"] = chunks;
  return json;
}

inline nlohmann::ordered_json PlatformJson(const TestRelease& release) {
  nlohmann::ordered_json game = nlohmann::ordered_json::array();
  for (const ManifestEntry& entry : release.Entries()) game.push_back(EntryJson(entry));
  nlohmann::ordered_json launcher = nlohmann::ordered_json::array();
  // The launcher build is a single executable file, named like the "launch" value below.
  launcher.push_back(EntryJson(FileEntry("velkorand-launcher", release.LauncherContent, true, release.ChunkSize)));
  return {{"min_launcher_build", release.MinLauncherBuild},
          {"launcher", {{"build", release.LauncherBuild}, {"launch", "velkorand-launcher"}, {"files", launcher}}},
          {"game", {{"version", release.Version}, {"launch", release.Launch}, {"files", game}}}};
}

// A stager that stages a build by fetching each of its chunks, recording what it is asked.
class TestStager final : public ILauncherStager {
 public:
  // Read without the mutex, as is failWith, so a test sets both before a run starts.
  bool MaySwap() const override { return maySwap; }
  void RecordMinimum(std::int64_t minimum) override {
    std::lock_guard lock(mutex);
    minimums.push_back(minimum);
  }
  void Unstage(std::int64_t build) override {
    std::lock_guard lock(mutex);
    unstaged.push_back(build);
    // Keeps the lowest build until it is taken: after Unstage(40) and Unstage(39) the mark is 39,
    // and a later Unstage(41) leaves it there.
    mark = mark ? std::min(*mark, build) : build;
  }
  std::pair<bool, std::int64_t> TakeUnstagedAbove() override {
    std::lock_guard lock(mutex);
    const auto taken = mark ? std::pair<bool, std::int64_t>{true, *mark} : std::pair<bool, std::int64_t>{false, 0};
    // Taking the mark clears it, so a second call without a new Unstage returns {false, 0}.
    mark.reset();
    return taken;
  }
  LauncherOutcome StageAsync(const LauncherRelease& release, const ChunkFetcher& fetch, const Progress& progress,
                             std::stop_token stop) override {
    // Fails before the first fetch, so neither progress nor a staged build is recorded.
    if (failWith) std::rethrow_exception(failWith);
    std::int64_t total = 0;
    for (const ManifestEntry& entry : release.Files) total += entry.Size;
    std::int64_t done = 0;
    if (progress) progress(0, total, 0, -1);
    for (const ManifestEntry& entry : release.Files) {
      for (const ChunkRef& chunk : entry.Chunks) {
        // The returned bytes are not kept; the call matters because it makes the request. If it
        // throws, the build is not added to staged.
        fetch(chunk.Sha256, chunk.Size, stop);
        done += chunk.Size;
        // For the default launcher content done runs 8, 16, 17 against a total of 17.
        if (progress) progress(done, total, done, total);
      }
    }
    // Locked only now, so the fetches and the progress callback run without the stager's mutex
    // held.
    std::lock_guard lock(mutex);
    staged.push_back(release.Build);
    return {LauncherStageResult::Staged, release.Build, std::nullopt};
  }

  bool maySwap = true;
  std::exception_ptr failWith;
  std::mutex mutex;
  std::vector<std::int64_t> minimums;
  std::vector<std::int64_t> unstaged;
  std::vector<std::int64_t> staged;
  std::optional<std::int64_t> mark;
};

class InstallerFixture : public DownloadsFixture {
 protected:
  void SetUp() override {
    // The base comes first: it supplies the server, the handler and the log that the downloads
    // client is built from.
    DownloadsFixture::SetUp();
    root_ = home_.Path("game");
    std::filesystem::create_directories(root_);
    std::filesystem::create_directories(home_.Path("settings"));
    sequences_ = std::make_shared<SequenceStore>(home_.Path("settings").string());
    downloads_ = std::make_shared<DownloadsClient>(server_->Origin(), 38,
                                                   std::make_shared<ScriptedCredential>(
                                                       std::vector<std::optional<std::string>>{"Bearer t1"}),
                                                   handler_, log_.Sink());
    // Catches requests that have no route of their own. Paths outside the blob prefix get a 404,
    // among them the manifest before the first publish.
    server_->OnAny([this](const tests::RecordedRequest& request) { return BlobAnswer(request); });
  }
  void TearDown() override {
    // The installer's callbacks use mutex_ and inUse_, which are declared after installer_ and
    // would otherwise be destroyed before it. It goes first, then the downloads client, then the
    // base fixture.
    installer_.reset();
    downloads_.reset();
    DownloadsFixture::TearDown();
  }

  // The installer, made on first use with what the test set up by then.
  GameInstaller& Installer() {
    if (!installer_) {
      // The source is passed as a function, so a later change to the downloads client, the channel
      // or the selection reaches an installer that already exists. The stager, the tuning and the
      // launcher build are handed over once, here.
      installer_ = std::make_unique<GameInstaller>(
          GameRoot(root_.string()), [this] { return Source(); }, sequences_,
          InstallOptions{kPlatform, launcherBuild_, BuiltInKeys::Release()}, wall_.Function(),
          [this](const std::string& folder) {
            std::lock_guard lock(mutex_);
            return inUse_.contains(folder);
          },
          stager_, tuning_);
    }
    return *installer_;
  }

  // Later runs fetch with `token`, so that their requests are told apart from a stopped run's
  // that the server reads only after that run has gone.
  void FetchWith(const std::string& token) {
    auto downloads = std::make_shared<DownloadsClient>(
        server_->Origin(), 38, std::make_shared<ScriptedCredential>(std::vector<std::optional<std::string>>{token}),
        handler_, log_.Sink());
    // The client is built before the lock is taken, so the lock covers just the swap, and Source()
    // sees either the old client or the new one.
    std::lock_guard lock(mutex_);
    downloads_ = std::move(downloads);
  }

  std::optional<InstallSource> Source() {
    std::lock_guard lock(mutex_);
    // With sourceSelected_ off, the installer is told that there is no source at all.
    if (!sourceSelected_) return std::nullopt;
    return InstallSource{downloads_, channel_, manifestFunction_};
  }

  // Serves a manifest of the live channel with these platforms, signed with the development key.
  void PublishPlatforms(const nlohmann::ordered_json& platforms, std::int64_t sequence = 0) {
    std::lock_guard lock(mutex_);
    // Zero means the next number. The first publish gets 1; after one with an explicit 7 the next
    // gets 8. An explicit number may also be lower than the last, which lets a test serve an older
    // manifest.
    sequence_ = sequence > 0 ? sequence : sequence_ + 1;
    nlohmann::ordered_json payload = {
        {"schema", 1}, {"channel", "live"}, {"sequence", sequence_}, {"expires", "2099-01-01T00:00:00Z"}};
    payload["platforms"] = platforms;
    // The signature covers this exact text, so it is dumped once and kept for tests to compare
    // with. Dumping it again elsewhere could give other bytes.
    payloadText_ = payload.dump();
    const std::string envelope =
        tests::ManifestSigner::SignedEnvelope(payloadText_, {tests::ManifestSigner::DevPrimary()});
    // The route holds its own copy of the envelope, so it needs no lock and keeps serving this
    // manifest until the next publish.
    server_->On("GET", kManifestPath,
                [envelope](const tests::RecordedRequest&) { return tests::ScriptedAnswer::Text(200, envelope); });
  }
  void Publish(const TestRelease& release, std::int64_t sequence = 0) {
    {
      // The lock has its own block because PublishPlatforms takes the same mutex, which is not
      // recursive. Blobs go in before the manifest, so a client never reads a manifest whose
      // chunks are still absent. Blobs of earlier releases stay.
      std::lock_guard lock(mutex_);
      for (const auto& [sha, content] : release.Chunks()) blobs_[sha] = tests::Gzip(content);
    }
    PublishPlatforms({{kPlatform, PlatformJson(release)}}, sequence);
  }

  // Answers the blob of this SHA-256 with `route` instead of its bytes.
  void OverrideBlob(const std::string& sha256, tests::Route route) {
    // The override needs no published blob; it also answers for a digest that no release has.
    std::lock_guard lock(mutex_);
    overrides_[sha256] = std::move(route);
  }

  void ClearOverrides() {
    std::lock_guard lock(mutex_);
    overrides_.clear();
  }

  tests::ScriptedAnswer BlobAnswer(const tests::RecordedRequest& request) {
    const std::string prefix = "/v1/blobs/";
    // rfind with position 0 matches at the start of the path alone, so this is a prefix test.
    if (request.Path.rfind(prefix, 0) != 0) return tests::ScriptedAnswer::Text(404, R"({"error":"not_found"})");
    const std::string sha = request.Path.substr(prefix.size());
    tests::Route route;
    std::string body;
    {
      std::lock_guard lock(mutex_);
      // The route is copied out and called after the lock is released. It may therefore wait, or
      // use fixture helpers that take mutex_, without blocking other requests.
      if (const auto found = overrides_.find(sha); found != overrides_.end()) route = found->second;
      const auto blob = blobs_.find(sha);
      if (!route && blob == blobs_.end()) return tests::ScriptedAnswer::Text(404, R"({"error":"not_found"})");
      if (!route) body = blob->second;
    }
    if (route) return route(request);
    return tests::ScriptedAnswer::Ranged(request, body, "\"" + sha + "\"");
  }

  // Requests to one path, or to every blob.
  std::size_t Count(const std::string& path) const { return RequestsTo(path).size(); }
  std::size_t BlobRequests() const {
    std::size_t count = 0;
    for (const tests::RecordedRequest& request : server_->Requests()) {
      // Repeated requests for one blob count again here, while BlobsRequested lists it once; the
      // two differ when a chunk was fetched more than once.
      if (request.Path.rfind("/v1/blobs/", 0) == 0) ++count;
    }
    return count;
  }
  std::set<std::string> BlobsRequested() const {
    std::set<std::string> blobs;
    for (const tests::RecordedRequest& request : server_->Requests()) {
      // 10 is the length of "/v1/blobs/", so the rest is the digest.
      if (request.Path.rfind("/v1/blobs/", 0) == 0) blobs.insert(request.Path.substr(10));
    }
    return blobs;
  }

  InstallOutcome Update() { return Installer().UpdateAsync(Recorder(), {}); }
  InstallOutcome Check() { return Installer().CheckAsync(Recorder(), {}); }
  InstallOutcome Repair() { return Installer().RepairAsync(Recorder(), {}); }

  // Progress from several runs collects in one list; ForgetProgress between them separates the
  // runs.
  IGameInstall::ProgressReceiver Recorder() {
    return [this](const InstallProgress& progress) {
      std::lock_guard lock(mutex_);
      progress_.push_back(progress);
    };
  }
  std::vector<InstallProgress> Progress() {
    std::lock_guard lock(mutex_);
    return progress_;
  }
  void ForgetProgress() {
    std::lock_guard lock(mutex_);
    progress_.clear();
  }

  std::optional<std::string> Pointer(const std::string& name) const {
    // Reads the pointer from disk through a fresh GameRoot, so the result does not depend on what
    // the installer holds in memory.
    const PointerReading reading = GameRoot(root_.string()).TryReadPointer(name);
    return reading.Folder;
  }
  std::filesystem::path Version(const std::string& folder) const { return root_ / "versions" / folder; }

  // The release's files are in the folder exactly, with their modes and links.
  void ExpectHolds(const std::string& folder, const TestRelease& release) const {
    for (const GameFile& file : release.Files) {
      const std::filesystem::path path = Version(folder) / file.Path;
      // Links are handled first, because reading the content or mode of one would follow it to its
      // target.
      if (file.Link) {
        ASSERT_TRUE(std::filesystem::is_symlink(path)) << path;
        EXPECT_EQ(std::filesystem::read_symlink(path).string(), *file.Link);
        continue;
      }
      // symlink_status does not follow links, so a link that stands in place of a regular file
      // fails here even when its target has the right content.
      ASSERT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(path))) << path;
      EXPECT_EQ(tests::ReadFile(path), file.Content) << path;
      EXPECT_EQ(tests::ModeOf(path), file.Exec ? 0755u : 0644u) << path;
    }
  }

  tests::TempHome home_;
  std::filesystem::path root_;
  tests::FakeWallClock wall_;
  std::shared_ptr<SequenceStore> sequences_;
  std::shared_ptr<DownloadsClient> downloads_;
  // Null unless a test sets it, in which case the installer runs without a stager.
  std::shared_ptr<TestStager> stager_;
  GameInstaller::Tuning tuning_;
  std::int64_t launcherBuild_ = 38;
  std::unique_ptr<GameInstaller> installer_;

  // Guards the fields below it, and downloads_ above, which FetchWith may swap while Source()
  // reads it.
  std::mutex mutex_;
  bool sourceSelected_ = true;
  std::string channel_ = "live";
  InstallSource::ManifestFunction manifestFunction_;
  // Folder names that the installer is told are in use.
  std::set<std::string> inUse_;
  std::int64_t sequence_ = 0;
  std::string payloadText_;
  std::map<std::string, std::string> blobs_;
  std::map<std::string, tests::Route> overrides_;
  std::vector<InstallProgress> progress_;
};

// A small release: an executable in two chunks and more, a data file in a folder, and a link.
inline TestRelease SmallRelease(const std::string& version = "0.42.1") {
  TestRelease release;
  release.Version = version;
  // The version is part of the first two files, so a new version changes some chunks and keeps
  // others. At 8 bytes a chunk the files have 4, 5 and 5 chunks, 14 in all. From 0.42.1 to 0.43.0
  // three differ: "ame 0.42", the script's last chunk, and "0.42.1-d" in the pack. The link adds
  // none.
  release.Files = {
      {"Velkorand.x86_64", "#!/bin/sh\necho game " + version + "\n", true, std::nullopt},
      {"data/Velkorand.pck", "pack-of-" + version + "-data-0123456789abcdef", false, std::nullopt},
      {"data/shared.bin", "shared bytes that every version keeps", false, std::nullopt},
      {"Velkorand", "", false, std::string("Velkorand.x86_64")},
  };
  return release;
}

}  // namespace velkorand::launcher::core::updates::testing
