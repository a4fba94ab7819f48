/*
 * Checks that Dir works on entries below an open folder without being led out of it by symbolic
 * links or "..". The fixture puts two folders side by side in a temporary home: top_, which Dir
 * opens, and outside_, which holds two known files. Tests plant links from top_ to outside_, call
 * Dir, then read the outside files back. Other tests cover created modes, renames, listings and
 * how the root itself may be reached.
 */
#include "launcher/core/files/Dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "launcher/core/base/IoError.h"
#include "tests/support/TempHome.h"

namespace velkorand::launcher::core::files {
namespace {

namespace fs = std::filesystem;

// Sets the process umask for one test and puts the old one back.
class Umask {
 public:
  // umask() returns the mask it replaces, which is how old_ is filled. The mask belongs to the
  // whole process, so it also governs the test's own file calls while this object lives.
  explicit Umask(mode_t mask) : old_(::umask(mask)) {}
  ~Umask() { ::umask(old_); }

 private:
  mode_t old_;
};

class DirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    top_ = home_.Path("top");
    fs::create_directories(top_);
    outside_ = home_.Path("outside");
    // Nothing creates outside_ or inner beforehand; WriteFile is relied on to make missing parent
    // folders.
    tests::WriteFile(outside_ / "keep.txt", "keep");
    tests::WriteFile(outside_ / "inner/deep.txt", "deep");
  }

  // The outside folder is exactly as it was.
  void ExpectOutsideIntact() const {
    EXPECT_EQ(tests::ReadFile(outside_ / "keep.txt"), "keep");
    EXPECT_EQ(tests::ReadFile(outside_ / "inner/deep.txt"), "deep");
  }

  tests::TempHome home_;
  fs::path top_;
  fs::path outside_;
};

// What stands where a folder of ours should be, and how each way in answers.
struct Planted {
  const char* Name;
  // Gets the spot to occupy and the outside folder; the dangling link and the plain file ignore
  // the second.
  std::function<void(const fs::path& at, const fs::path& outside)> Make;
};

TEST_F(DirTest, ALinkOrAFileWhereAFolderBelongsIsNeverFollowedOrMadeOver) {
  const std::vector<Planted> cases = {
      {"link to a folder", [](const fs::path& at, const fs::path& outside) { fs::create_directory_symlink(outside, at); }},
      {"dangling link", [](const fs::path& at, const fs::path&) { fs::create_symlink("nowhere", at); }},
      {"file", [](const fs::path& at, const fs::path&) { tests::WriteFile(at, "a file"); }},
  };
  for (const Planted& planted : cases) {
    SCOPED_TRACE(planted.Name);
    // remove_all deletes a link itself without following it, so clearing the previous case leaves
    // outside_ whole.
    fs::remove_all(top_ / "child");
    planted.Make(top_ / "child", outside_);
    const Dir top = Dir::OpenRoot(top_.string());
    // Covers calls that take one name and calls that take a path. For "child/inner" the first step
    // is already the planted entry, so the error has to name top/child, not the longer path.
    for (const auto& open : std::vector<std::function<void()>>{
             [&] { top.OpenChild("child"); },
             [&] { top.TryOpenChild("child"); },
             [&] { top.MakeChild("child"); },
             [&] { top.OpenPath("child/inner"); },
             [&] { top.MakePath("child/inner/new"); },
             [&] { Dir::OpenRootNoFollow((top_ / "child").string()); },
         }) {
      try {
        open();
        // ADD_FAILURE records the failure and goes on, so the remaining calls and cases still run.
        ADD_FAILURE() << "opened through " << planted.Name;
      } catch (const base::IoError& error) {
        EXPECT_THAT(error.what(), ::testing::HasSubstr((top_ / "child").string()));
        EXPECT_THAT(error.what(), ::testing::HasSubstr("doesn't follow a link there"));
      }
    }
    EXPECT_FALSE(fs::exists(outside_ / "new"));
    ExpectOutsideIntact();
  }
}

// Links sit at two depths: inside a removed tree and as the removed name itself. Remove answers 0
// on success, and also for a name that isn't there.
TEST_F(DirTest, RemoveTakesTheLinkNotWhatItLeadsTo) {
  tests::WriteFile(top_ / "tree/file", "x");
  fs::create_directory_symlink(outside_, top_ / "tree/link-to-folder");
  fs::create_symlink(outside_ / "keep.txt", top_ / "tree/link-to-file");
  fs::create_directory_symlink(outside_, top_ / "top-link");
  const Dir top = Dir::OpenRoot(top_.string());
  EXPECT_EQ(top.Remove("tree"), 0);
  EXPECT_EQ(top.Remove("top-link"), 0);
  EXPECT_EQ(top.Remove("missing"), 0);
  EXPECT_TRUE(top.List().empty());
  ExpectOutsideIntact();
}

// "a/../../outside/new" climbs from a to top, then to the home, and down into outside. Remove
// reports a refusal by a nonzero result, not an exception. Since a missing name gives 0, the
// nonzero answer for "a/b" shows that a path is refused as such.
TEST_F(DirTest, PathsThatLeaveTheFolderAreRefused) {
  const Dir top = Dir::OpenRoot(top_.string());
  EXPECT_THROW(top.OpenPath("../outside"), base::IoError);
  EXPECT_THROW(top.MakePath("a/../../outside/new"), base::IoError);
  EXPECT_NE(top.Remove(".."), 0);
  EXPECT_NE(top.Remove("a/b"), 0);
  EXPECT_FALSE(fs::exists(outside_ / "new"));
  ExpectOutsideIntact();
}

TEST_F(DirTest, WhatItCreatesHasItsOwnModeWhateverTheUmask) {
  // A plain mkdir asking for 0755 under mask 077 would give 0700, and one asking for 0777 under
  // mask 0 would give 0777. Expecting 0755 in each round catches both.
  for (const mode_t mask : {mode_t{0}, mode_t{022}, mode_t{077}}) {
    SCOPED_TRACE(mask);
    // Leftovers must go first, or the next round would check folders made under the previous mask.
    fs::remove_all(top_ / "made");
    fs::remove_all(top_ / "root");
    const Umask umask(mask);
    const Dir top = Dir::OpenRoot(top_.string());
    const Dir made = top.MakePath("made/deeper");
    EXPECT_EQ(tests::ModeOf(top_ / "made"), 0755u);
    EXPECT_EQ(tests::ModeOf(top_ / "made/deeper"), 0755u);
    { base::UniqueFd file = made.CreateFile("file"); }
    EXPECT_EQ(tests::ModeOf(top_ / "made/deeper/file"), 0644u);
    { base::UniqueFd file = made.CreateFile("tool", 0755); }
    EXPECT_EQ(tests::ModeOf(top_ / "made/deeper/tool"), 0755u);
    EXPECT_THROW(made.CreateFile("file"), base::IoError);  // never over an existing one
    Dir::MakeRoot((top_ / "root/a/b").string());
    // The folder made on the way to root/a/b must have the same mode as the last one.
    EXPECT_EQ(tests::ModeOf(top_ / "root"), 0755u);
    EXPECT_EQ(tests::ModeOf(top_ / "root/a/b"), 0755u);
  }
}

TEST_F(DirTest, CreateFileDoesNotWriteThroughALink) {
  fs::create_symlink(outside_ / "keep.txt", top_ / "file");
  const Dir top = Dir::OpenRoot(top_.string());
  EXPECT_THROW(top.CreateFile("file"), base::IoError);
  // The link's target exists and is readable, so following it would have opened a file. Here a
  // link gives an empty result, while TryOpenChild throws.
  EXPECT_FALSE(top.TryOpenFile("file"));
  ExpectOutsideIntact();
}

TEST_F(DirTest, RenameAndListStayInsideTheOpenFolders) {
  tests::WriteFile(top_ / "a/file", "x");
  const Dir top = Dir::OpenRoot(top_.string());
  const Dir other = top.MakeChild("b");
  top.OpenChild("a").Rename("file", other, "moved", false);
  EXPECT_EQ(tests::ReadFile(top_ / "b/moved"), "x");
  tests::WriteFile(top_ / "a/file", "y");
  // The refused rename must leave a/file in place, because the next line moves that same file with
  // overwriting on.
  EXPECT_THROW(top.OpenChild("a").Rename("file", other, "moved", false), base::IoError);
  top.OpenChild("a").Rename("file", other, "moved", true);
  EXPECT_EQ(tests::ReadFile(top_ / "b/moved"), "y");
  EXPECT_THAT(top.List(), ::testing::UnorderedElementsAre("a", "b"));
  EXPECT_THAT(top.List(), ::testing::UnorderedElementsAre("a", "b"));  // a second listing starts over
  EXPECT_NO_THROW(other.Flush());
}

// OpenRoot follows a link at the root path, and finding deep.txt shows that it arrived in
// outside_. OpenRootNoFollow refuses the same path.
TEST_F(DirTest, TheRootMayBeReachedThroughALink) {
  fs::create_directory_symlink(outside_, home_.Path("via-link"));
  const Dir root = Dir::OpenRoot(home_.Path("via-link").string());
  EXPECT_EQ(root.OpenChild("inner").List(), std::vector<std::string>{"deep.txt"});
  EXPECT_THROW(Dir::OpenRootNoFollow(home_.Path("via-link").string()), base::IoError);
}

}  // namespace
}  // namespace velkorand::launcher::core::files
