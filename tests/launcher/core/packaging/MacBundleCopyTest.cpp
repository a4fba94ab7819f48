/*
 * Copies small bundles built on disk and compares the result with the source: contents, permission
 * bits, link texts and empty folders. The other cases cover a read-only folder, an occupied target
 * and a pipe, where the copy must respectively succeed, refuse and fail promptly.
 */
#include "launcher/core/packaging/MacBundleCopy.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "launcher/core/base/IoError.h"
#include "tests/launcher/core/packaging/MacBundleFixture.h"

namespace velkorand::launcher::core::packaging {
namespace {

namespace fs = std::filesystem;

class MacBundleCopyTest : public ::testing::Test {
 protected:
  // Must stay declared before the two paths, which are initialised from it in declaration order.
  // Neither path exists until a test creates it.
  tests::TempHome home_;
  fs::path source_ = home_.Root() / "source.app";
  fs::path target_ = home_.Root() / "target.app";
};

TEST_F(MacBundleCopyTest, CopiesTheTreeWithItsModesAndLinks) {
  tests::MakeBundle(source_, 41);
  fs::create_directories(source_ / "Contents/Empty");
  // The target doesn't exist, so a copy that followed links would have nothing to read here.
  fs::create_symlink("/nowhere/at/all", source_ / "Contents/Dangling");
  ::chmod((source_ / "Contents/Resources/notice.txt").c_str(), 0640);
  ::chmod((source_ / "Contents/Resources").c_str(), 0750);
  MacBundleCopy::Copy(source_.string(), target_.string());

  EXPECT_EQ(tests::ReadFile(target_ / "Contents/Info.plist"), tests::ReadFile(source_ / "Contents/Info.plist"));
  EXPECT_EQ(tests::ModeOf(target_ / "Contents/MacOS/velkorand-launcher"), 0755u);
  EXPECT_EQ(tests::ModeOf(target_ / "Contents/Resources/notice.txt"), 0640u);
  EXPECT_EQ(tests::ModeOf(target_ / "Contents/Resources"), 0750u);
  EXPECT_TRUE(fs::is_directory(target_ / "Contents/Empty"));
  // The text stays relative, so the copied link leads to the program inside the copy and not back
  // to the source.
  EXPECT_EQ(fs::read_symlink(target_ / "Contents/Resources/program"), "../MacOS/velkorand-launcher");
  EXPECT_EQ(fs::read_symlink(target_ / "Contents/Dangling"), "/nowhere/at/all");
}

TEST_F(MacBundleCopyTest, AFolderWithoutWritePermissionIsStillFilled) {
  tests::MakeBundle(source_, 41);
  ::chmod((source_ / "Contents/MacOS").c_str(), 0555);
  // Mode 0555 has to go on after the folder is filled: set earlier, it would stop anyone but root
  // from creating the program inside.
  MacBundleCopy::Copy(source_.string(), target_.string());
  EXPECT_TRUE(fs::exists(target_ / "Contents/MacOS/velkorand-launcher"));
  EXPECT_EQ(tests::ModeOf(target_ / "Contents/MacOS"), 0555u);
  ::chmod((target_ / "Contents/MacOS").c_str(), 0755);
  ::chmod((source_ / "Contents/MacOS").c_str(), 0755);
}

TEST_F(MacBundleCopyTest, NeverCopiesOverAnythingThere) {
  tests::MakeBundle(source_, 41);
  tests::WriteFile(target_, "in the way");
  try {
    MacBundleCopy::Copy(source_.string(), target_.string());
    FAIL() << "no error";
  } catch (const base::IoError& error) {
    EXPECT_EQ(std::string(error.what()), target_.string() + " already exists");
  }
  EXPECT_EQ(tests::ReadFile(target_), "in the way");
}

TEST_F(MacBundleCopyTest, AFifoInTheBundleFailsInsteadOfHanging) {
  tests::MakeBundle(source_, 41);
  // Opening a pipe for reading normally blocks until a writer appears, and none does here.
  ASSERT_EQ(::mkfifo((source_ / "Contents/pipe").c_str(), 0600), 0);
  EXPECT_THROW(MacBundleCopy::Copy(source_.string(), target_.string()), base::IoError);
}

}  // namespace
}  // namespace velkorand::launcher::core::packaging
