/*
 * Calls RenameSwap::RenamexNp on real files and checks that it exchanges two paths, answering 0,
 * or fails with -1 and a reason in errno.
 */
#include "launcher/core/platform/RenameSwap.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "tests/support/TempHome.h"

namespace velkorand::launcher::core::platform {
namespace {

namespace fs = std::filesystem;

TEST(RenameSwapTest, ExchangesAFolderAndAFile) {
  tests::TempHome home;
  const fs::path a = home.Root() / "a";
  const fs::path b = home.Root() / "b";
  tests::WriteFile(a / "inside", "folder");
  tests::WriteFile(b, "file");
  // The two sides needn't be of the same kind: afterwards `a` is the file and `b` the folder with
  // its content.
  ASSERT_EQ(RenameSwap::RenamexNp(a.c_str(), b.c_str(), RenameSwap::RENAME_SWAP), 0);
  EXPECT_EQ(tests::ReadFile(a), "file");
  EXPECT_EQ(tests::ReadFile(b / "inside"), "folder");
}

TEST(RenameSwapTest, AMissingSideFailsAndChangesNothing) {
  tests::TempHome home;
  const fs::path a = home.Root() / "a";
  tests::WriteFile(a, "kept");
  // Cleared first, so that the value checked below can't be left over from an earlier call.
  errno = 0;
  EXPECT_EQ(RenameSwap::RenamexNp(a.c_str(), (home.Root() / "missing").c_str(), RenameSwap::RENAME_SWAP), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(tests::ReadFile(a), "kept");
}

TEST(RenameSwapTest, OnlyTheSwapFlagIsTaken) {
  tests::TempHome home;
  errno = 0;
  // Without the swap flag this would be a plain rename, which is refused as an invalid argument.
  EXPECT_EQ(RenameSwap::RenamexNp(home.Root().c_str(), home.Home().c_str(), 0), -1);
  EXPECT_EQ(errno, EINVAL);
}

}  // namespace
}  // namespace velkorand::launcher::core::platform
