#include "launcher/core/updates/FolderCheck.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "launcher/core/base/Cancelled.h"
#include "tests/launcher/core/updates/GameFiles.h"
#include "tests/support/Gzip.h"
#include "tests/support/TempHome.h"

namespace velkorand::launcher::core::updates::testing {
namespace {

namespace fs = std::filesystem;

// A file of `size` bytes without a block on the disk, "large.pck" in `folder`, and its entry.
ManifestEntry SparseFile(const fs::path& folder, std::int64_t size) {
  fs::create_directories(folder);
  const fs::path large = folder / "large.pck";
  tests::WriteFile(large, "");
  EXPECT_EQ(::truncate(large.c_str(), size), 0);
  ManifestEntry entry = FileEntry("large.pck", "");
  entry.Size = size;
  return entry;
}

TEST(FolderCheckTest, ProgressOfALargeFileArrivesWhileItIsHashed) {
  tests::TempHome home;
  const fs::path folder = home.Path("game");
  // 64 GiB: hashing it whole would take far longer than any report takes to arrive. The first
  // report cuts the file short, which only a check still under way can notice.
  constexpr std::int64_t size = std::int64_t{64} << 30;
  const fs::path large = folder / "large.pck";
  const ManifestEntry entry = SparseFile(folder, size);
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


// A check started ahead takes each entry only once it is said to be in place: an entry laid after
// the check began is checked as laid, not as it stood when the check started.
TEST(FolderCheckTest, AnEntryIsCheckedOnlyOnceItIsInPlace) {
  tests::TempHome home;
  const fs::path folder = home.Path("game");
  std::vector<ManifestEntry> entries;
  std::vector<std::string> contents;
  for (int i = 0; i < 6; ++i) {
    contents.push_back(tests::NoiseBytes(2000 + static_cast<std::size_t>(i), i + 1));
    entries.push_back(FileEntry("f" + std::to_string(i), contents.back()));
  }
  std::mutex mutex;
  std::condition_variable_any changed;
  std::vector<bool> placed(entries.size(), false);
  std::vector<std::size_t> asked;
  FolderCheck check(folder.string(), entries, 3, true, {}, [&](std::size_t index, std::stop_token stop) {
    std::unique_lock lock(mutex);
    asked.push_back(index);
    return changed.wait(lock, stop, [&] { return placed[index]; });
  });
  // Laid last to first: a check that didn't wait would find the early ones missing.
  for (std::size_t i = entries.size(); i-- > 0;) {
    Lay(folder, entries[i], contents[i]);
    {
      std::lock_guard lock(mutex);
      placed[i] = true;
    }
    changed.notify_all();
  }
  std::vector<std::size_t> handed;
  check.HandOver({}, [&](std::size_t index, const FolderCheck::Result& result) {
    EXPECT_TRUE(result.Held) << index;
    handed.push_back(index);
  });
  EXPECT_EQ(handed, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5}));
  std::lock_guard lock(mutex);
  EXPECT_EQ(asked.size(), entries.size());
}

// An entry that will never be in place ends the hand-over with a stop at that entry, and a check
// whose entries never come ends when it goes, without waiting for them.
TEST(FolderCheckTest, AnEntryThatNeverComesEndsTheCheck) {
  tests::TempHome home;
  const fs::path folder = home.Path("game");
  const std::vector<ManifestEntry> entries = {FileEntry("a", "a"), FileEntry("b", "b"), FileEntry("c", "c")};
  Lay(folder, entries[0], "a");
  {
    FolderCheck check(folder.string(), entries, 2, false, {},
                      [](std::size_t index, std::stop_token) { return index == 0; });
    std::vector<std::size_t> handed;
    EXPECT_THROW(check.HandOver({}, [&](std::size_t index, const FolderCheck::Result&) { handed.push_back(index); }),
                 base::Cancelled);
    EXPECT_EQ(handed, std::vector<std::size_t>{0});
  }
  const auto before = std::chrono::steady_clock::now();
  {
    FolderCheck waiting(folder.string(), entries, 2, false, {}, [](std::size_t, std::stop_token stop) {
      std::mutex mutex;
      std::condition_variable_any never;
      std::unique_lock lock(mutex);
      return never.wait(lock, stop, [] { return false; });
    });
  }
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(30));
}

// A check that goes while a large file is hashed doesn't hash it to its end.
TEST(FolderCheckTest, ACheckThatGoesEndsTheHashingUnderWay) {
  tests::TempHome home;
  const fs::path folder = home.Path("game");
  // 256 GiB: minutes of hashing, where going takes a moment.
  const std::vector<ManifestEntry> entries = {SparseFile(folder, std::int64_t{256} << 30)};
  std::mutex mutex;
  std::condition_variable taken;
  bool begun = false;
  std::chrono::steady_clock::time_point going;
  {
    FolderCheck check(folder.string(), entries, 1, false, {}, [&](std::size_t, std::stop_token) {
      std::lock_guard lock(mutex);
      begun = true;
      taken.notify_all();
      return true;
    });
    std::unique_lock lock(mutex);
    taken.wait(lock, [&] { return begun; });
    lock.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    going = std::chrono::steady_clock::now();
  }
  EXPECT_LT(std::chrono::steady_clock::now() - going, std::chrono::seconds(60));
}

}  // namespace
}  // namespace velkorand::launcher::core::updates::testing
