/*
 * Checks how VersionFiles judges a version folder against manifest entries: Holds for one entry,
 * Damaged for a list, and Same for two lists without a folder. The fixture's tests lay files under
 * a temporary home and then ask about them. Entries are built from content by FileEntry and
 * LinkEntry, so what lies on disk can be made to differ from the manifest in one chosen respect.
 */
#include "launcher/core/updates/VersionFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "tests/launcher/core/updates/GameFiles.h"
#include "tests/support/TempHome.h"

namespace velkorand::launcher::core::updates {
namespace {

namespace fs = std::filesystem;
using testing::FileEntry;
using testing::Lay;
using testing::LinkEntry;
using tests::WriteFile;

class VersionFilesTest : public ::testing::Test {
 protected:
  tests::TempHome home_;
  // Must stay below home_: members are initialised in the order of their declaration, and this one
  // calls home_.Root().
  fs::path folder_ = home_.Root() / "versions/0.42.1";
};

TEST_F(VersionFilesTest, HoldsAnEntryOnlyWhenEverythingMatches) {
  const ManifestEntry game = FileEntry("bin/game", "the game", true);
  const ManifestEntry data = FileEntry("data.pck", "data");
  const ManifestEntry link = LinkEntry("bin/run", "game");
  struct Case {
    const char* what;
    const ManifestEntry* entry;
    std::function<void(const fs::path&)> lay;
    bool held;
  };
  // The comma operator lets a lambda take several steps in one expression. Each lambda gets the
  // full path of its entry. The link cases compare the text of the target: "./game" would lead to
  // the same file as "game", yet it isn't held.
  const Case cases[] = {
      {"exact file", &game, [&](const fs::path& at) { Lay(folder_, game, "the game"), (void)at; }, true},
      {"exec bit missing", &game, [&](const fs::path& at) { WriteFile(at, "the game"), ::chmod(at.c_str(), 0644); }, false},
      {"exec bit extra", &data, [&](const fs::path& at) { WriteFile(at, "data"), ::chmod(at.c_str(), 0744); }, false},
      {"same size, other bytes", &game, [&](const fs::path&) { Lay(folder_, game, "THE GAME"); }, false},
      {"other size", &data, [&](const fs::path&) { Lay(folder_, data, "data!"); }, false},
      {"missing", &data, [](const fs::path&) {}, false},
      {"a folder", &data, [](const fs::path& at) { fs::create_directories(at); }, false},
      {"a FIFO", &data, [](const fs::path& at) { fs::create_directories(at.parent_path()), ::mkfifo(at.c_str(), 0644); }, false},
      {"a link to the right bytes", &data,
       [&](const fs::path& at) {
         // The target has the very bytes of the entry, so a check that followed the link would
         // accept it. The expected answer is false because the path itself must be a regular file.
         WriteFile(home_.Root() / "real", "data");
         fs::create_directories(at.parent_path());
         fs::create_symlink(home_.Root() / "real", at);
       },
       false},
      {"exact link", &link, [](const fs::path& at) { fs::create_directories(at.parent_path()), fs::create_symlink("game", at); }, true},
      {"link elsewhere", &link, [](const fs::path& at) { fs::create_directories(at.parent_path()), fs::create_symlink("./game", at); }, false},
      {"a file for a link", &link, [](const fs::path& at) { WriteFile(at, "game"); }, false},
  };
  for (const Case& c : cases) {
    // Clears what the previous case laid, since a leftover file, link or FIFO at the same path
    // would decide the next case. On the first pass there is no folder yet, and remove_all accepts
    // that.
    fs::remove_all(folder_);
    c.lay(folder_ / c.entry->Path);
    EXPECT_EQ(VersionFiles::Holds(folder_.string(), *c.entry), c.held) << c.what;
  }
}

TEST_F(VersionFilesTest, HashesInMebibyteReadsAndReportsEach) {
  // The size is 2097157 bytes, so it takes two full reads of 1048576 and a last one of 5. The
  // numbers reported are running totals, not the size of each read: 1048576, 2097152, 2097157.
  const std::string content(2 * 1048576 + 5, 'x');
  const ManifestEntry big = FileEntry("big.bin", content);
  Lay(folder_, big, content);
  std::vector<std::int64_t> progress;
  EXPECT_TRUE(VersionFiles::Holds(folder_.string(), big, [&](std::int64_t hashed) { progress.push_back(hashed); }));
  EXPECT_EQ(progress, (std::vector<std::int64_t>{1048576, 2 * 1048576, 2 * 1048576 + 5}));

  // An empty file is held without a single report; there is no call with 0.
  const ManifestEntry empty = FileEntry("empty", "");
  Lay(folder_, empty, "");
  progress.clear();
  EXPECT_TRUE(VersionFiles::Holds(folder_.string(), empty, [&](std::int64_t hashed) { progress.push_back(hashed); }));
  EXPECT_TRUE(progress.empty());
}

TEST_F(VersionFilesTest, DamagedListsWhatIsNotHeldInEntryOrder) {
  // "a" and the link "d" are never laid, "b" is laid correctly, and "c" gets "C", which has the
  // right size but other bytes. That leaves a, c and d, in the order of the list.
  const std::vector<ManifestEntry> entries = {FileEntry("a", "a"), FileEntry("b", "b"), FileEntry("c", "c"),
                                              LinkEntry("d", "a")};
  Lay(folder_, entries[1], "b");
  Lay(folder_, entries[2], "C");
  EXPECT_EQ(VersionFiles::Damaged(folder_.string(), entries), (std::vector<std::string>{"a", "c", "d"}));
}

TEST(VersionFilesSame, ComparesEverythingButChunks) {
  const std::vector<ManifestEntry> base = {FileEntry("a", "alpha", true), FileEntry("b", "bravo"), LinkEntry("c", "a")};
  // Copies the base list and changes the one entry at the index, so each check below differs from
  // the base in a single field.
  const auto with = [&](std::size_t index, const std::function<void(ManifestEntry&)>& change) {
    std::vector<ManifestEntry> changed = base;
    change(changed[index]);
    return changed;
  };
  // The same entries in another order still count as the same list.
  std::vector<ManifestEntry> reordered = {base[2], base[0], base[1]};
  EXPECT_TRUE(VersionFiles::Same(base, base));
  EXPECT_TRUE(VersionFiles::Same(base, reordered));
  // Only the chunk list is replaced here; size and hash stay, so the lists remain equal.
  EXPECT_TRUE(VersionFiles::Same(base, with(0, [](ManifestEntry& e) { e.Chunks = {{std::string(64, 'a'), 5}}; })));
  EXPECT_FALSE(VersionFiles::Same(base, with(0, [](ManifestEntry& e) { e.Exec = false; })));
  // "bravo" has 5 bytes, so 6 differs from it by one.
  EXPECT_FALSE(VersionFiles::Same(base, with(1, [](ManifestEntry& e) { e.Size = 6; })));
  EXPECT_FALSE(VersionFiles::Same(base, with(1, [](ManifestEntry& e) { e.Sha256 = std::string(64, 'b'); })));
  // Paths are compared with their case, so "B" isn't "b".
  EXPECT_FALSE(VersionFiles::Same(base, with(1, [](ManifestEntry& e) { e.Path = "B"; })));
  EXPECT_FALSE(VersionFiles::Same(base, with(2, [](ManifestEntry& e) { e.SymlinkTarget = "b"; })));
  // A missing entry is tried both ways round, because a comparison that walked only one of the
  // lists would let one of these two pass.
  EXPECT_FALSE(VersionFiles::Same(base, {base[0], base[1]}));
  EXPECT_FALSE(VersionFiles::Same({base[0], base[1]}, base));
}

}  // namespace
}  // namespace velkorand::launcher::core::updates
