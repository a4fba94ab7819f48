#include "launcher/core/updates/Staging.h"

#include <filesystem>
#include <stop_token>
#include <string>

#include <gtest/gtest.h>

#include "launcher/core/base/Cancelled.h"
#include "launcher/core/base/IoError.h"
#include "launcher/core/updates/GameRoot.h"
#include "launcher/core/updates/VersionFiles.h"
#include "tests/launcher/core/updates/GameFiles.h"
#include "tests/support/TempHome.h"

namespace velkorand::launcher::core::updates {
namespace {

namespace fs = std::filesystem;
using testing::FileEntry;
using testing::LinkEntry;
using tests::ReadFile;
using tests::WriteFile;

class StagingTest : public ::testing::Test {
 protected:
  bool Has(const std::string& relative) const { return GameRoot::Exists((partial_ / relative).string()); }

  tests::TempHome home_;
  fs::path partial_ = home_.Root() / "versions/0.43.0~partial";
};

TEST_F(StagingTest, RemoveStraysKeepsOnlyWhatTheReleaseLists) {
  const std::vector<ManifestEntry> entries = {FileEntry("bin/game", "game", true), FileEntry("data/a/b.pck", "pck"),
                                              FileEntry("readme.txt", "hello"), LinkEntry("bin/current", "game")};
  WriteFile(partial_ / "bin/game", "half a game");           // wrong content: stays for the build
  WriteFile(partial_ / "extra.txt", "x");                    // not listed
  fs::create_directories(partial_ / "readme.txt/inside");    // a folder where a file goes
  WriteFile(partial_ / "data/a", "a file where a folder goes");
  WriteFile(partial_ / "old/deep/file", "x");                // a whole unlisted tree
  WriteFile(partial_ / "bin/current", "a file where a link goes, kept for Link to replace");
  const fs::path outside = home_.Root() / "outside";
  WriteFile(outside / "keep.txt", "keep");
  fs::create_directory_symlink(outside, partial_ / "data2");  // an unlisted link to a folder

  Staging::RemoveStrays(partial_.string(), entries);

  EXPECT_EQ(ReadFile(partial_ / "bin/game"), "half a game");
  EXPECT_TRUE(Has("bin/current"));
  EXPECT_FALSE(Has("extra.txt"));
  EXPECT_FALSE(Has("readme.txt"));
  EXPECT_FALSE(Has("data/a"));
  EXPECT_TRUE(Has("data"));
  EXPECT_FALSE(Has("old"));
  EXPECT_FALSE(Has("data2"));
  EXPECT_EQ(ReadFile(outside / "keep.txt"), "keep");
  EXPECT_FALSE(VersionFiles::Holds(partial_.string(), entries[0]));
}

TEST_F(StagingTest, RemoveStraysDeletesALinkStandingForAWantedFolder) {
  const fs::path outside = home_.Root() / "outside";
  WriteFile(outside / "b.pck", "theirs");
  fs::create_directories(partial_);
  fs::create_directory_symlink(outside, partial_ / "data");
  Staging::RemoveStrays(partial_.string(), {FileEntry("data/b.pck", "pck")});
  EXPECT_FALSE(Has("data"));
  EXPECT_EQ(ReadFile(outside / "b.pck"), "theirs");
}

TEST_F(StagingTest, RemoveStraysRefusesAFolderItCannotList) {
  EXPECT_THROW(Staging::RemoveStrays((partial_ / "missing").string(), {}), base::IoError);
}

TEST_F(StagingTest, LinkLaysTheTargetTextUnchanged) {
  const ManifestEntry link = LinkEntry("lib/deep/libgame.so", "../libgame.so.1");
  Staging::Link(partial_.string(), link);
  EXPECT_EQ(fs::read_symlink(partial_ / "lib/deep/libgame.so"), "../libgame.so.1");
  EXPECT_TRUE(VersionFiles::Holds(partial_.string(), link));

  const auto before = fs::symlink_status(partial_ / "lib/deep/libgame.so");
  Staging::Link(partial_.string(), link);  // already right: left alone
  EXPECT_EQ(fs::symlink_status(partial_ / "lib/deep/libgame.so").type(), before.type());

  for (const auto& make : std::vector<std::function<void(const fs::path&)>>{
           [](const fs::path& at) { fs::create_symlink("elsewhere", at); },
           [](const fs::path& at) { WriteFile(at, "a file"); },
           [](const fs::path& at) { WriteFile(at / "inside", "a folder"); },
       }) {
    GameRoot::TryDelete((partial_ / link.Path).string());
    make(partial_ / link.Path);
    Staging::Link(partial_.string(), link);
    EXPECT_EQ(fs::read_symlink(partial_ / link.Path), "../libgame.so.1");
  }
}

TEST_F(StagingTest, FlushDirectoriesWalksRealFoldersAndFailsOnAMissingOne) {
  WriteFile(partial_ / "a/b/c/file", "x");
  fs::create_directory_symlink(home_.Root(), partial_ / "a/loop");
  EXPECT_NO_THROW(Staging::FlushDirectories(partial_.string()));
  EXPECT_THROW(Staging::FlushDirectories((partial_ / "missing").string()), base::IoError);
}

// A flush that was stopped says so: it must never read as a tree on the disk.
TEST_F(StagingTest, FlushTreeFlushesEveryFileOrSaysItWasStopped) {
  for (int i = 0; i < 40; ++i) WriteFile(partial_ / ("d" + std::to_string(i % 4)) / ("f" + std::to_string(i)), "x");
  fs::create_directory_symlink(home_.Root(), partial_ / "d0/loop");
  const files::Dir tree = files::Dir::OpenRootNoFollow(partial_.string());
  for (const int threads : {1, 3, 64}) {
    EXPECT_NO_THROW(Staging::FlushTree(tree, threads)) << threads << " threads";
    std::stop_source stopped;
    stopped.request_stop();
    EXPECT_THROW(Staging::FlushTree(tree, threads, stopped.get_token()), base::Cancelled) << threads << " threads";
  }
}

}  // namespace
}  // namespace velkorand::launcher::core::updates
