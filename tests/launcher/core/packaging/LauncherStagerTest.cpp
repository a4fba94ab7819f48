/*
 * Checks a stager that turns a manifest, a list of files cut into hashed chunks, into a verified
 * launcher build on disk. Release makes the manifest entries and doubles as the download source:
 * its fetcher serves chunks from memory and notes the hashes asked for. The fixture gives the
 * stager a temporary home and keeps its log lines and progress reports. A test lays out builds,
 * pointer files or leftovers on disk, stages or decides, then compares the fetched hashes and the
 * folder's contents with what should have been reused. The fetcher points back at its Release, so
 * the Release has to outlive the stage.
 */
#include "launcher/core/packaging/LauncherStager.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string_view>
#include <thread>
#include <tuple>

#include "launcher/core/base/Cancelled.h"
#include "launcher/core/base/IoError.h"
#include "launcher/core/base/Sha256.h"
#include "launcher/core/packaging/FileWalk.h"
#include "tests/support/TempHome.h"

namespace velkorand::launcher::core::packaging {
namespace {

namespace fs = std::filesystem;

// A release whose files are cut into chunks of the given texts; the fetcher serves every chunk.
class Release {
 public:
  // Derives the hashes and sizes from the texts, so an entry always matches what the fetcher
  // serves. {"one", "two"} gives two chunks of 3 bytes, Size 6 and the hash of "onetwo".
  updates::ManifestEntry File(std::string path, std::vector<std::string> chunks, bool exec = false) {
    updates::ManifestEntry entry;
    entry.Path = std::move(path);
    entry.Exec = exec;
    std::string whole;
    for (const std::string& chunk : chunks) {
      const std::string hash = base::Sha256::Hex(chunk);
      entry.Chunks.push_back({hash, static_cast<std::int32_t>(chunk.size())});
      // Keyed by hash, so equal chunks of different files share one served text.
      served_[hash] = chunk;
      whole += chunk;
    }
    entry.Size = static_cast<std::int64_t>(whole.size());
    entry.Sha256 = base::Sha256::Hex(whole);
    contents_[entry.Path] = whole;
    return entry;
  }
  // A link carries no chunks and adds nothing to served_, so staging one can't cause a fetch.
  updates::ManifestEntry Link(std::string path, std::string target) {
    updates::ManifestEntry entry;
    entry.Path = std::move(path);
    entry.SymlinkTarget = std::move(target);
    return entry;
  }
  const std::string& Content(const std::string& path) { return contents_[path]; }

  // The returned function captures this and reads stopAfter at each call, so a test can change the
  // stop point between two stages.
  LauncherStager::ChunkFetcher Fetcher() {
    return [this](const std::string& sha256, std::int32_t, std::stop_token stop) {
      // Recorded before the stop check, so a request that ends in Cancelled still counts in
      // fetched.
      fetched.push_back(sha256);
      if (stopAfter && fetched.size() >= *stopAfter) stopper.request_stop();
      // The stop reaches this token only when the test passed stopper's own token to StageAsync;
      // then the request that hits stopAfter throws in the same call.
      if (stop.stop_requested()) throw base::Cancelled();
      // at() throws for a hash no File call registered, so a request for an unknown chunk fails
      // the test instead of serving empty bytes.
      const std::string& bytes = served_.at(sha256);
      return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
    };
  }

  std::vector<std::string> fetched;
  std::optional<std::size_t> stopAfter;
  // A stop source can't be rewound once stopped, so a stage that resumes has to be given another
  // token.
  std::stop_source stopper;

 private:
  std::map<std::string, std::string> served_;
  std::map<std::string, std::string> contents_;
};

class LauncherStagerTest : public ::testing::Test {
 protected:
  // Each call replaces stager_, which ends the one an earlier reference points to; tests that go
  // on with the same stager use stager_ or keep one reference. 40 is the stager's own build: a
  // manifest for 40 is answered with None even when no pointer file exists.
  LauncherStager& Stager(bool mac = false) {
    stager_ = std::make_unique<LauncherStager>(LauncherLayout(files::Durable::Default(), folder_.string(), mac), 40,
                                               [this](const std::string& line) { lines_.push_back(line); },
                                               mac ? std::optional<std::string>(applications_.string()) : std::nullopt,
                                               true);
    return *stager_;
  }
  LauncherStager::Progress Recorder() {
    return [this](std::int64_t done, std::int64_t total, std::int64_t fetched, std::int64_t toFetch) {
      reports_.emplace_back(done, total, fetched, toFetch);
    };
  }

  tests::TempHome home_;
  // Built from home_, so home_ has to stay declared above it; the same holds for applications_.
  fs::path folder_ = home_.DataHome() / "velkorand" / "launcher";
  fs::path applications_ = home_.Root() / "Applications";
  std::unique_ptr<LauncherStager> stager_;
  std::vector<std::string> lines_;
  std::vector<std::tuple<std::int64_t, std::int64_t, std::int64_t, std::int64_t>> reports_;
};

TEST_F(LauncherStagerTest, StagingFetchesOnlyTheChunksTheKeptBuildsLack) {
  Release release;
  const auto program = release.File("velkorand-launcher", {"#!/bin/sh\n", "exit 0\n"}, true);
  // The sizes behind the progress numbers: the program is 10 + 7 = 17 bytes and the library 3000 +
  // 2000 + 10 = 5010, together 5027.
  const auto library = release.File("libhud.so", {std::string(3000, 'a'), std::string(2000, 'b'), "#!/bin/sh\n"});
  // The current build already holds the program.
  tests::WriteFile(folder_ / "current", "40");
  tests::WriteFile(folder_ / "builds" / "40" / "velkorand-launcher", release.Content("velkorand-launcher"));

  const LauncherOutcome outcome =
      Stager().StageAsync({41, "velkorand-launcher", {program, library}}, release.Fetcher(), Recorder(), {});
  EXPECT_EQ(outcome, (LauncherOutcome{LauncherStageResult::Staged, 41, std::nullopt}));
  // "#!/bin/sh\n" is also the program's first chunk, so only the two new chunks come from the fetcher.
  EXPECT_EQ(release.fetched, (std::vector<std::string>{library.Chunks[0].Sha256, library.Chunks[1].Sha256}));
  EXPECT_TRUE(stager_->Layout().IsStagedAndVerified(41));
  EXPECT_FALSE(fs::exists(folder_ / "download"));
  EXPECT_EQ(tests::ReadFile(folder_ / "builds" / "41" / "libhud.so"), release.Content("libhud.so"));
  // Stops the test here if there are too few reports, since the next lines index into them.
  ASSERT_GE(reports_.size(), 4u);
  // The first report comes before the amount to fetch is known, which is passed as -1. The next
  // one has it: 3000 + 2000 = 5000 bytes, because the other 27 are already on disk.
  EXPECT_EQ(reports_[0], std::make_tuple(0, 5027, 0, -1));
  EXPECT_EQ(reports_[1], std::make_tuple(0, 5027, 0, 5000));
  // Reused bytes count as done but not as fetched, so the two counters end at 5027 and 5000.
  EXPECT_EQ(reports_.back(), std::make_tuple(5027, 5027, 5000, 5000));
  EXPECT_EQ(lines_, std::vector<std::string>{
                        "[LAUNCHER] staged launcher build 41; the entry program switches to it at the next start"});
  // The kept builds stay; a second stage of the same build has nothing to do.
  EXPECT_TRUE(fs::exists(folder_ / "builds" / "40"));
  // Cleared so that the empty list checked below speaks for the second stage alone.
  release.fetched.clear();
  EXPECT_EQ(stager_->StageAsync({41, "velkorand-launcher", {program, library}}, release.Fetcher(), {}, {}).Result,
            LauncherStageResult::Staged);
  EXPECT_TRUE(release.fetched.empty());
}

TEST_F(LauncherStagerTest, AStoppedStageResumesFromWhatItHadWritten) {
  Release release;
  const auto first = release.File("a", {"one", "two"});
  const auto second = release.File("b", {"three", "four"});
  // Requests one and two deliver file a; the third, for "three", is recorded and then cancelled,
  // so nothing of b has arrived.
  release.stopAfter = 3;
  EXPECT_THROW(Stager().StageAsync({41, "a", {first, second}}, release.Fetcher(), {}, release.stopper.get_token()),
               base::Cancelled);
  EXPECT_FALSE(stager_->Layout().IsStagedAndVerified(41));
  release.fetched.clear();
  release.stopAfter.reset();
  // Passes an empty token, because the one from stopper stays stopped.
  EXPECT_EQ(stager_->StageAsync({41, "a", {first, second}}, release.Fetcher(), {}, {}).Result,
            LauncherStageResult::Staged);
  // File a was written whole before the stop and is held; only b's chunks are fetched again.
  EXPECT_EQ(release.fetched, (std::vector<std::string>{second.Chunks[0].Sha256, second.Chunks[1].Sha256}));
}

TEST_F(LauncherStagerTest, DecisionsAnswerWithoutDownloading) {
  Release release;
  const auto file = release.File("velkorand-launcher", {"x"}, true);
  auto& stager = Stager();
  // A leftover download of another build: even a manifest that needs no staging clears the
  // download folder.
  tests::WriteFile(folder_ / "download" / "39" / "stale", "x");
  EXPECT_EQ(stager.StageAsync({40, "velkorand-launcher", {file}}, release.Fetcher(), {}, {}),
            (LauncherOutcome{LauncherStageResult::None, 40, std::nullopt}));
  EXPECT_FALSE(fs::exists(folder_ / "download"));
  // Build 44 is now the kept previous one, so it needs no staging although it is newer than 40.
  tests::WriteFile(folder_ / "previous", "44");
  EXPECT_EQ(stager.Decide({44, "velkorand-launcher", {file}})->Result, LauncherStageResult::None);
  // One above 999999999, the largest number a build may have.
  EXPECT_EQ(stager.Decide({1000000000, "velkorand-launcher", {file}}),
            (LauncherOutcome{LauncherStageResult::Failed, 1000000000,
                             "launcher build 1000000000 is above the largest build number"}));
  ASSERT_TRUE(stager.State().RecordBad(42, {}));
  EXPECT_EQ(stager.Decide({42, "velkorand-launcher", {file}}),
            (LauncherOutcome{LauncherStageResult::Bad, 42, "launcher build 42 is recorded as bad"}));
  // Replaces the file that held the bad record, so this has to come after the check of build 42.
  // With the state unreadable the decision is Failed, not a go-ahead that overlooks bad builds.
  tests::WriteFile(folder_ / "state.json", "{");
  EXPECT_EQ(stager.Decide({43, "velkorand-launcher", {file}}),
            (LauncherOutcome{LauncherStageResult::Failed, 43, "the launcher's state file can't be read (not JSON)"}));
  EXPECT_TRUE(release.fetched.empty());
}

TEST_F(LauncherStagerTest, AFlatPackageRefusesLinks) {
  Release release;
  try {
    Stager().StageAsync({41, "a", {release.File("a", {"x"}), release.Link("b", "a")}}, release.Fetcher(), {}, {});
    // Reached only if no error was thrown. The error is caught by hand because its text is checked
    // too: it names the link's own path, b, and not its target.
    ADD_FAILURE();
  } catch (const base::IoError& error) {
    EXPECT_STREQ(error.what(), "launcher build 41 lists a symlink, b");
  }
}

TEST_F(LauncherStagerTest, UnstagingRemembersTheLowestBoundUntilTaken) {
  Release release;
  const auto file = release.File("velkorand-launcher", {"x"}, true);
  auto& stager = Stager();
  stager.StageAsync({42, "velkorand-launcher", {file}}, release.Fetcher(), {}, {});
  // Written after the stage, since a finished stage removes the download folder.
  tests::WriteFile(folder_ / "download" / "43" / "part", "x");
  stager.Unstage(41);
  // The higher bound comes second to show that it doesn't replace the lower one: min(41, 45) = 41.
  stager.Unstage(45);
  EXPECT_FALSE(fs::exists(folder_ / "builds" / "42"));
  EXPECT_FALSE(fs::exists(folder_ / "download" / "43"));
  EXPECT_EQ(stager.TakeUnstagedAbove(), std::make_pair(true, std::optional<std::int64_t>(41)));
  // Taking the mark also clears it, so a second take finds nothing.
  EXPECT_EQ(stager.TakeUnstagedAbove(), std::make_pair(false, std::optional<std::int64_t>()));
}

// The UI thread takes the mark while the staging worker may be deleting large builds; it must get the
// mark at once. The deletion is watched with inotify: once the first list is gone the worker is past
// the mark and busy deleting, and the mark must be taken before the build's folder is gone. A round
// where this thread was kept off the processor for the whole deletion proves nothing, so a few
// rounds are allowed; a lock held across the deletions fails every one.
TEST_F(LauncherStagerTest, TakingTheMarkDoesNotWaitForTheDeletions) {
  auto& stager = Stager();
  const fs::path builds = folder_ / "builds";
  bool takenDuringDeletion = false;
  for (int round = 0; round < 5 && !takenDuringDeletion; ++round) {
    fs::create_directories(builds / "42~partial");
    tests::WriteFile(builds / "42.files", "x");
    // The many files make the deletion of the folder last long enough to be caught under way.
    for (int i = 0; i < 20000; ++i) std::ofstream(builds / "42~partial" / std::to_string(i)).put('x');
    const int watch = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // The watch is in place before the worker starts, so the list's deletion can't be missed. It
    // covers entries of builds itself, not the files inside 42~partial.
    ASSERT_GE(::inotify_add_watch(watch, builds.c_str(), IN_DELETE), 0);
    std::thread worker([&stager] { stager.Unstage(41); });
    bool listGone = false;
    while (!listGone) {
      // Aligned because the bytes are read below as inotify_event records.
      alignas(inotify_event) char buffer[4096];
      const ssize_t got = ::read(watch, buffer, sizeof buffer);
      ASSERT_GT(got, 0);
      // One read can return several records, each a header followed by len bytes of name, so the
      // step to the next is the header's size plus len.
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->len > 0 && std::string_view(event->name) == "42.files") listGone = true;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    const auto taken = stager.TakeUnstagedAbove();
    // Checked after the take: if the folder still exists now, the mark was handed over before the
    // deletion ended.
    takenDuringDeletion = fs::exists(builds / "42~partial");
    worker.join();
    ::close(watch);
    EXPECT_EQ(taken, std::make_pair(true, std::optional<std::int64_t>(41)));
    EXPECT_FALSE(fs::exists(builds / "42~partial"));
  }
  EXPECT_TRUE(takenDuringDeletion);
}

TEST_F(LauncherStagerTest, TheMacLayoutStagesTheDownloadedTreeAndReusesTheInstalledBundle) {
  Release release;
  const auto program = release.File("Velkorand Launcher.app/Contents/MacOS/velkorand-launcher", {"bin", "ary"}, true);
  const auto link = release.Link("Velkorand Launcher.app/Contents/run", "MacOS/velkorand-launcher");
  // The installed program equals the first chunk, "bin", so only "ary" has to be fetched.
  tests::WriteFile(applications_ / "Velkorand Launcher.app/Contents/MacOS/velkorand-launcher", "bin");
  const LauncherOutcome outcome =
      Stager(true).StageAsync({41, program.Path, {program, link}}, release.Fetcher(), {}, {});
  EXPECT_EQ(outcome.Result, LauncherStageResult::Staged);
  EXPECT_EQ(release.fetched, std::vector<std::string>{program.Chunks[1].Sha256});
  EXPECT_TRUE(stager_->Layout().IsStagedAndVerified(41));
  // is_symlink looks at the entry itself, so a copy of the program in the link's place would fail
  // here.
  EXPECT_TRUE(fs::is_symlink(folder_ / "staged" / "41" / "Velkorand Launcher.app/Contents/run"));
}

TEST(LauncherStagerFor, OnlyTheLockHolderWithABuildGetsOne) {
  // No variable is set, so the Linux folder below comes from the home folder's .local/share.
  auto env = [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
  // Without the lock there is no stager, and the next line shows the same for a launcher without a
  // build number.
  EXPECT_EQ(LauncherStager::For(2, false, 40, "/home/a", "", env, {}, true), nullptr);
  EXPECT_EQ(LauncherStager::For(2, true, std::nullopt, "/home/a", "", env, {}, true), nullptr);
  auto linux = LauncherStager::For(2, true, 40, "/home/a", "", env, {}, false);
  ASSERT_NE(linux, nullptr);
  EXPECT_EQ(linux->Layout().BuildFolder(), "/home/a/.local/share/velkorand/launcher/builds");
  EXPECT_TRUE(linux->MaySwap());
  // The first argument picks the system: 2 gives the Linux folders, 1 the Mac ones. All else but
  // the home folder is equal, yet only the Linux stager may swap.
  auto mac = LauncherStager::For(1, true, 40, "/Users/a", "", env, {}, false);
  ASSERT_NE(mac, nullptr);
  EXPECT_EQ(mac->Layout().BuildFolder(), "/Users/a/Library/Application Support/Velkorand/launcher/staged");
  EXPECT_EQ(mac->FilesFolder(), "/Applications");
  EXPECT_FALSE(mac->MaySwap());
}

}  // namespace
}  // namespace velkorand::launcher::core::packaging
