#include "launcher/core/updates/FolderCheck.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/launcher/core/updates/GameFiles.h"
#include "tests/support/Gzip.h"
#include "tests/support/TempHome.h"

namespace velkorand::launcher::core::updates::testing {
namespace {

namespace fs = std::filesystem;

TEST(FolderCheckTest, ProgressOfALargeFileArrivesWhileItIsHashed) {
  tests::TempHome home;
  const fs::path folder = home.Path("game");
  fs::create_directories(folder);
  // 64 GiB without a block on the disk: hashing it whole would take far longer than any report
  // takes to arrive. The first report cuts the file short, which only a check still under way
  // can notice.
  constexpr std::int64_t size = std::int64_t{64} << 30;
  const fs::path large = folder / "large.pck";
  tests::WriteFile(large, "");
  ASSERT_EQ(::truncate(large.c_str(), size), 0);
  ManifestEntry entry = FileEntry("large.pck", "");
  entry.Size = size;
  const std::vector<ManifestEntry> entries = {FileEntry("a.bin", "a"), entry};
  Lay(folder, entries[0], "a");

  std::vector<std::pair<std::size_t, std::int64_t>> hashed;
  std::vector<std::pair<std::size_t, bool>> results;
  FolderCheck::Run(
      folder.string(), entries, 2,
      [&](std::size_t index, std::int64_t bytes) {
        if (index == 1 && hashed.empty()) {
          EXPECT_EQ(::truncate(large.c_str(), 1), 0);
        }
        if (index == 1) hashed.emplace_back(index, bytes);
      },
      {}, [&](std::size_t index, const FolderCheck::Result& result) { results.emplace_back(index, result.Held); });

  ASSERT_FALSE(hashed.empty());
  EXPECT_LT(hashed.back().second, size) << "the report came once the whole file was hashed";
  EXPECT_EQ(results, (std::vector<std::pair<std::size_t, bool>>{{0, true}, {1, false}}));
}

TEST(FolderCheckTest, ProgressAndResultsComeInEntryOrderWhateverFinishesFirst) {
  tests::TempHome home;
  const fs::path folder = home.Path("game");
  std::vector<ManifestEntry> entries;
  std::vector<std::string> contents;
  for (int i = 0; i < 12; ++i) {
    // Large and small files mixed, so that later ones end first.
    contents.push_back(tests::NoiseBytes(i % 3 == 0 ? 3 * 1048576 + 5 : 100 + static_cast<std::size_t>(i), i + 1));
    entries.push_back(FileEntry("f" + std::to_string(i), contents.back()));
    Lay(folder, entries.back(), contents.back());
  }
  std::vector<std::pair<std::size_t, std::int64_t>> events;
  FolderCheck::Run(
      folder.string(), entries, 4, [&](std::size_t index, std::int64_t bytes) { events.emplace_back(index, bytes); },
      {}, [&](std::size_t index, const FolderCheck::Result& result) {
        EXPECT_TRUE(result.Held) << index;
        events.emplace_back(index, -1);
      });

  std::vector<std::pair<std::size_t, std::int64_t>> expected;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::int64_t size = entries[i].Size;
    for (std::int64_t at = std::min<std::int64_t>(size, 1048576); at < size; at += 1048576) expected.emplace_back(i, at);
    expected.emplace_back(i, size);
    expected.emplace_back(i, -1);
  }
  EXPECT_EQ(events, expected);
}

}  // namespace
}  // namespace velkorand::launcher::core::updates::testing
