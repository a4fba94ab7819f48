// The key file the account and downloads stand-ins share.
#include "tools/service-kit/SharedKey.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "tests/support/TempHome.h"

namespace velkorand::tools {
namespace {

TEST(SharedKey, TheFirstServiceMakesItOwnerOnlyAndTheNextReadsTheSameKey) {
  tests::TempHome home;
  const auto path = home.Root() / "token.key";
  const auto made = SharedKey::LoadOrCreate(path);
  EXPECT_EQ(made.size(), SharedKey::Bytes);
  // The second call finds the file the first one made; drawing a new key here would leave the two
  // services unable to accept each other's tokens.
  EXPECT_EQ(SharedKey::LoadOrCreate(path), made);
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  // The mask drops the file type bits that st_mode also holds, leaving just the permissions.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(SharedKey, AFileWithoutAKeyIsAnError) {
  tests::TempHome home;
  const auto path = home.Root() / "token.key";
  std::ofstream(path) << "not a key\n";
  // The bad file is refused rather than replaced with a new key.
  EXPECT_THROW(SharedKey::LoadOrCreate(path), std::runtime_error);
}

}  // namespace
}  // namespace velkorand::tools
