/*
 * Builds a small installed game folder in a temporary home, indexes it by chunk hash and checks
 * what the index finds, reads back and counts as still to fetch. The fixture writes the files and
 * then passes their manifest entries to AddInstalled. Tests change the files afterwards, so the
 * index's locations go stale and its answers depend on whether it reads the bytes again.
 * BytesToFetch is tried with and without that reading back, on one thread and on several, and with
 * findings shared between calls.
 */
#include "launcher/core/updates/ChunkIndex.h"

#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "tests/launcher/core/updates/GameFiles.h"
#include "tests/support/TempHome.h"

namespace velkorand::launcher::core::updates {
namespace {

namespace fs = std::filesystem;
using testing::ChunkedEntry;
using testing::LinkEntry;
using testing::Sha;
using tests::WriteFile;

// Gives a missing result a text of its own, so that a failed comparison prints readable words and
// nullopt stays distinct from an empty chunk, which gives "".
std::string Of(const std::optional<std::vector<std::uint8_t>>& bytes) {
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<none>");
}

class ChunkIndexTest : public ::testing::Test {
 protected:
  ChunkIndexTest() {
    WriteFile(old_ / "a.bin", "alphabravo");
    WriteFile(old_ / "b.bin", "charlie");
    index_.AddInstalled(old_.string(), installed_);
  }

  // Declared first because old_ is built from its root, and members are initialised in the order
  // of their declaration.
  tests::TempHome home_;
  fs::path old_ = home_.Root() / "versions/0.42.1";
  // The chunks lie end to end: alpha at 0 and bravo at 5 in a.bin, charlie at 0 in b.bin. The link
  // sits between the two files, so indexing has to get past it to reach charlie.
  std::vector<ManifestEntry> installed_ = {ChunkedEntry("a.bin", {"alpha", "bravo"}), LinkEntry("link", "a.bin"),
                                           ChunkedEntry("b.bin", {"charlie"})};
  ChunkIndex index_;
};

TEST_F(ChunkIndexTest, LocatesEachChunkOfRegularEntriesByOffset) {
  // Stops the test here on a null, which the next line would dereference.
  ASSERT_NE(index_.LocationsOf(Sha("bravo")), nullptr);
  EXPECT_EQ(*index_.LocationsOf(Sha("bravo")), (std::vector<ChunkIndex::Location>{{(old_ / "a.bin").string(), 5}}));
  EXPECT_EQ(*index_.LocationsOf(Sha("charlie")), (std::vector<ChunkIndex::Location>{{(old_ / "b.bin").string(), 0}}));
  EXPECT_EQ(Of(index_.TryRead(Sha("alpha"), 5)), "alpha");
  EXPECT_EQ(Of(index_.TryRead(Sha("bravo"), 5)), "bravo");
  EXPECT_EQ(Of(index_.TryRead(Sha("delta"), 5)), "<none>");
}

TEST_F(ChunkIndexTest, NeverAnswersBytesOfAnotherHash) {
  struct Case {
    const char* what;
    // Runs after the fixture has indexed a.bin, so the index still points at offset 5 of whatever
    // the damage leaves behind.
    std::function<void()> damage;
  };
  const fs::path a = old_ / "a.bin";
  // Cut to "alphabra", the file has only 3 of bravo's 5 bytes after offset 5. Through the link,
  // the same offset falls in "charlie".
  const Case cases[] = {
      {"changed on disk", [&] { WriteFile(a, "alphaBRAVO"); }},
      {"cut short", [&] { WriteFile(a, "alphabra"); }},
      {"gone", [&] { fs::remove(a); }},
      {"a folder now", [&] {
         fs::remove(a);
         fs::create_directories(a);
       }},
      {"a FIFO now", [&] {
         fs::remove(a);
         // Opening a FIFO to read normally blocks until a writer comes, so an index that just
         // opened the path would hang here instead of failing.
         ASSERT_EQ(mkfifo(a.c_str(), 0600), 0);
       }},
      {"a link elsewhere", [&] {
         fs::remove(a);
         fs::create_symlink(old_ / "b.bin", a);
       }},
  };
  for (const Case& c : cases) {
    // The case before may have left a folder, a FIFO or a link. Removing it first matters most for
    // the link: writing through it would overwrite b.bin.
    fs::remove_all(a);
    WriteFile(a, "alphabravo");
    c.damage();
    EXPECT_EQ(Of(index_.TryRead(Sha("bravo"), 5)), "<none>") << c.what;
    // Asks for 4 bytes of a 5-byte chunk. In the first case alpha itself is intact, so there the
    // wrong size alone must lead to no answer.
    EXPECT_EQ(Of(index_.TryRead(Sha("alpha"), 4)), "<none>") << c.what << " (wrong size)";
  }
}

TEST_F(ChunkIndexTest, FallsBackToTheNextLocation) {
  const fs::path partial = home_.Root() / "versions/0.43.0~partial";
  WriteFile(partial / "c.bin", "bravo");
  // A second AddInstalled adds to the first: bravo now has two places, a.bin at 5 and c.bin at 0.
  index_.AddInstalled(partial.string(), {ChunkedEntry("c.bin", {"bravo"})});
  WriteFile(old_ / "a.bin", "alphaBRAVO");
  EXPECT_EQ(Of(index_.TryRead(Sha("bravo"), 5)), "bravo");
}

TEST_F(ChunkIndexTest, CountsSharedChunksOnceAndRepeatsWithinAFileEachTime) {
  const std::vector<ManifestEntry> wanted = {
      ChunkedEntry("x.bin", {"new01", "alpha", "new01"}),  // new01 twice in one file: counted twice
      ChunkedEntry("y.bin", {"new01", "zz", "charlie"}),   // new01 again in another file: not again
  };
  // Alpha and charlie have places and cost nothing. That leaves new01 twice from x.bin and the 2
  // bytes of zz.
  EXPECT_EQ(index_.BytesToFetch(wanted, false, {}), 5 + 5 + 2);
}

TEST_F(ChunkIndexTest, VerifyingReadsLocatedChunksBackAndReportsProgress) {
  const std::vector<ManifestEntry> wanted = {ChunkedEntry("x.bin", {"alpha", "new01", "bravo"}),
                                             ChunkedEntry("y.bin", {"charlie"})};
  WriteFile(old_ / "a.bin", "alphaBRAVO");
  std::vector<std::pair<std::int64_t, std::int64_t>> progress;
  const auto record = [&](std::int64_t done, std::int64_t total) { progress.emplace_back(done, total); };

  // Without reading back, a place is enough: the damaged bravo counts as held and only new01 is
  // left to fetch.
  EXPECT_EQ(index_.BytesToFetch(wanted, false, record), 5);
  // Progress adds up the located chunks, 5 + 5 + 7, and new01 makes no report. The total stays 0
  // when nothing is read back.
  EXPECT_EQ(progress, (std::vector<std::pair<std::int64_t, std::int64_t>>{{5, 0}, {10, 0}, {17, 0}}));
  progress.clear();
  // Reading back finds bravo damaged, so it joins new01. Its 5 bytes still move the progress on,
  // which therefore ends at the full 17.
  EXPECT_EQ(index_.BytesToFetch(wanted, true, record), 5 + 5);
  EXPECT_EQ(progress, (std::vector<std::pair<std::int64_t, std::int64_t>>{{5, 17}, {10, 17}, {17, 17}}));
}

TEST_F(ChunkIndexTest, ReadingBackOnSeveralThreadsCountsAndReportsAsOneThreadDoes) {
  // Many located chunks, every third one damaged on disk.
  std::vector<std::string> chunks;
  // Numbers from 100 to 159 make every chunk 9 bytes long.
  for (int i = 0; i < 60; ++i) chunks.push_back("chunk-" + std::to_string(100 + i));
  std::string onDisk;
  // The damage keeps each chunk's length, so the chunks after it stay at their offsets.
  for (std::size_t i = 0; i < chunks.size(); ++i) onDisk += i % 3 == 0 ? std::string(chunks[i].size(), '?') : chunks[i];
  WriteFile(old_ / "many.bin", onDisk);
  ChunkIndex index;
  index.AddInstalled(old_.string(), {ChunkedEntry("many.bin", chunks)});
  const std::vector<ManifestEntry> wanted = {ChunkedEntry("w.bin", chunks), ChunkedEntry("v.bin", {"fresh"})};
  using Reports = std::vector<std::pair<std::int64_t, std::int64_t>>;

  Reports one;
  const std::int64_t alone =
      index.BytesToFetch(wanted, true, [&](std::int64_t done, std::int64_t total) { one.emplace_back(done, total); });
  Reports several;
  const std::int64_t together = index.BytesToFetch(
      wanted, true, [&](std::int64_t done, std::int64_t total) { several.emplace_back(done, total); }, 4);

  // 20 of the 60 chunks are damaged, at 9 bytes each, and "fresh" has no place: 185 bytes.
  EXPECT_EQ(alone, 20 * 9 + 5);
  EXPECT_EQ(together, alone);
  // The callback appends to a plain vector without a lock, so reports must come one at a time as
  // well as in the same order.
  EXPECT_EQ(several, one);
  EXPECT_TRUE(index.Holds(Sha(chunks[1]), static_cast<std::int32_t>(chunks[1].size())));
  EXPECT_FALSE(index.Holds(Sha(chunks[0]), static_cast<std::int32_t>(chunks[0].size())));
}

// A file the caller has just found intact is not read again to count: here its bytes changed on
// disk after that check, and its chunk still counts as held, with the same progress as before;
// chunks of other files are read back as ever, on one thread or several.
TEST_F(ChunkIndexTest, ChunksOfFilesJustCheckedWholeCountAsHeldWithoutBeingReadBack) {
  const std::vector<ManifestEntry> wanted = {ChunkedEntry("x.bin", {"alpha", "new01", "bravo"}),
                                             ChunkedEntry("y.bin", {"charlie"})};
  WriteFile(old_ / "a.bin", "alphaBRAVO");
  WriteFile(old_ / "b.bin", "CHARLIE");
  const std::string checkedFile = (old_ / "b.bin").string();
  // Decides by path alone, so it vouches for every chunk in b.bin.
  const ChunkIndex::Checked checked = [&](const ChunkIndex::Location& location) {
    return location.Path == checkedFile;
  };
  for (const int threads : {1, 3}) {
    std::vector<std::pair<std::int64_t, std::int64_t>> progress;
    const auto record = [&](std::int64_t done, std::int64_t total) { progress.emplace_back(done, total); };
    EXPECT_EQ(index_.BytesToFetch(wanted, true, record, threads, checked), 5 + 5) << threads << " threads";
    EXPECT_EQ(progress, (std::vector<std::pair<std::int64_t, std::int64_t>>{{5, 17}, {10, 17}, {17, 17}}))
        << threads << " threads";
    // Without the callback charlie is read back too, found changed, and its 7 bytes are added.
    EXPECT_EQ(index_.BytesToFetch(wanted, true, {}, threads), 5 + 5 + 7) << "unchecked, " << threads << " threads";
  }
}

// The count and the build's writers share what reading back finds: a chunk already looked for
// is not read again, and what the count reads back is noted with the place that held it.
TEST_F(ChunkIndexTest, TheCountTakesAndNotesWhatReadingBackFound) {
  const std::vector<ManifestEntry> wanted = {ChunkedEntry("x.bin", {"alpha", "new01", "bravo"}),
                                             ChunkedEntry("y.bin", {"charlie"})};
  WriteFile(old_ / "a.bin", "alphaBRAVO");  // bravo damaged
  for (const int threads : {1, 3}) {
    // New for each round: the end of a round notes bravo as found, which would spoil the next
    // round's first count.
    ChunkIndex::Findings findings;
    // Charlie was found nowhere a moment ago, though its file holds it now: taken as found.
    findings.Note(Sha("charlie"), std::nullopt);
    EXPECT_EQ(index_.BytesToFetch(wanted, true, {}, threads, {}, &findings), 5 + 5 + 7) << threads << " threads";
    using Found = std::optional<std::optional<ChunkIndex::Location>>;
    EXPECT_EQ(findings.Of(Sha("alpha")), Found(std::in_place, ChunkIndex::Location{(old_ / "a.bin").string(), 0}));
    // The outer optional tells whether the chunk was looked for, the inner one where it was found.
    // In-place construction without arguments gives a filled outer and an empty inner one.
    EXPECT_EQ(findings.Of(Sha("bravo")), Found(std::in_place)) << "looked for and found nowhere";
    EXPECT_EQ(findings.Of(Sha("new01")), std::nullopt) << "a chunk without a place is not looked for";
    // Bravo found since, by a writer: the next count takes it as held.
    findings.Note(Sha("bravo"), ChunkIndex::Location{(old_ / "a.bin").string(), 5});
    // a.bin still holds BRAVO at that place, so 12 bytes instead of 17 shows that the note was
    // taken without a read.
    EXPECT_EQ(index_.BytesToFetch(wanted, true, {}, threads, {}, &findings), 5 + 7) << threads << " threads";
  }
}

}  // namespace
}  // namespace velkorand::launcher::core::updates
