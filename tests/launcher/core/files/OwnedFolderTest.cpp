/*
 * Checks the permission bits of folders and files the launcher creates, under several process
 * umasks. The parameterised tests run once for each mask, and each expects the same modes, so a
 * result that merely came from the umask fails under at least one of them. Folders on the way to a
 * shared one keep their mode if they exist, while a private folder is narrowed even then. Two
 * plain tests at the end cover a file in the way and a symbolic link.
 */
#include "launcher/core/files/OwnedFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "launcher/core/base/IoError.h"
#include "launcher/core/files/Durable.h"
#include "tests/support/TempHome.h"

namespace velkorand::launcher::core::files {
namespace {

namespace fs = std::filesystem;

// Sets the process umask while it lives.
class Umask {
 public:
  // umask() sets the new mask and returns the old one, so a single call both changes and saves it.
  // The mask belongs to the whole process, so other threads see it too.
  explicit Umask(mode_t mask) : saved_(::umask(mask)) {}
  ~Umask() { ::umask(saved_); }

 private:
  mode_t saved_;
};

class OwnedFolderTest : public ::testing::TestWithParam<mode_t> {
 protected:
  tests::TempHome home_;
  // Members are built in order and destroyed in reverse, so the home is created before the mask
  // changes and the old mask is back before the home goes.
  Umask umask_{GetParam()};
};

TEST_P(OwnedFolderTest, EveryFolderItMakesHasTheModeAskedFor) {
  const fs::path top = home_.Root() / "a";
  OwnedFolder::Make((top / "b/c").string(), OwnedFolder::Shared);
  // With umask 077 a plain mkdir could give at most 0700, and with umask 0 a request for 0777
  // would stay 0777. Getting 0755 under both takes an explicit mode.
  for (const fs::path& folder : {top, top / "b", top / "b/c"}) EXPECT_EQ(tests::ModeOf(folder), 0755u) << folder;
  OwnedFolder::MakePrivate((home_.Root() / "p/q").string());
  EXPECT_EQ(tests::ModeOf(home_.Root() / "p"), 0700u);
  EXPECT_EQ(tests::ModeOf(home_.Root() / "p/q"), 0700u);
}

TEST_P(OwnedFolderTest, FoldersThatExistKeepTheirModeButAPrivateOneIsNarrowed) {
  const fs::path shared = home_.Root() / "shared";
  fs::create_directories(shared / "mine");
  // fs::permissions sets the bits exactly, without the umask, so the folders really start at 0777.
  fs::permissions(shared, fs::perms::all);
  fs::permissions(shared / "mine", fs::perms::all);
  OwnedFolder::Make((shared / "mine/new").string(), OwnedFolder::Shared);
  EXPECT_EQ(tests::ModeOf(shared), 0777u);
  EXPECT_EQ(tests::ModeOf(shared / "mine"), 0777u);
  EXPECT_EQ(tests::ModeOf(shared / "mine/new"), 0755u);
  // A settings or log folder left open by a launcher that took the umask is closed again.
  OwnedFolder::MakePrivate((shared / "mine").string());
  EXPECT_EQ(tests::ModeOf(shared / "mine"), 0700u);
  EXPECT_EQ(tests::ModeOf(shared), 0777u);
}

TEST_P(OwnedFolderTest, DurableFilesAndTheirFoldersHaveTheirOwnModes) {
  Durable::Default().WriteAtomically((home_.Root() / "made/plain.json").string(), std::string_view("{}"));
  // The folder "made" exists by now with 0755. An owner-only write into it restricts its own file
  // and leaves the folder as it is.
  Durable::OwnerOnly().WriteAtomically((home_.Root() / "made/secret.json").string(), std::string_view("{}"));
  EXPECT_EQ(tests::ModeOf(home_.Root() / "made"), 0755u);
  EXPECT_EQ(tests::ModeOf(home_.Root() / "made/plain.json"), 0644u);
  EXPECT_EQ(tests::ModeOf(home_.Root() / "made/secret.json"), 0600u);
  // A rewrite gets the mode again, whatever the file had.
  fs::permissions(home_.Root() / "made/plain.json", fs::perms::all);
  Durable::Default().WriteAtomically((home_.Root() / "made/plain.json").string(), std::string_view("[]"));
  EXPECT_EQ(tests::ModeOf(home_.Root() / "made/plain.json"), 0644u);
}

INSTANTIATE_TEST_SUITE_P(Umasks, OwnedFolderTest, ::testing::Values(mode_t{0}, mode_t{022}, mode_t{077}),
                         [](const ::testing::TestParamInfo<mode_t>& info) {
                           // Test names may hold only letters, digits and underscores and must
                           // differ. The two lowest octal digits are enough: 022 gives "Umask22"
                           // and 0 gives "Umask00".
                           return "Umask" + std::to_string(info.param >> 3 & 7) + std::to_string(info.param & 7);
                         });

TEST(OwnedFolder, AFileInTheWayIsAnError) {
  tests::TempHome home;
  tests::WriteFile(home.Root() / "file", "");
  try {
    OwnedFolder::Make((home.Root() / "file/below").string(), OwnedFolder::Shared);
    FAIL() << "no error";
  } catch (const base::IoError& error) {
    EXPECT_EQ(error.Code(), ENOTDIR);
    EXPECT_TRUE(std::string(error.what()).starts_with("can't create " + (home.Root() / "file").string()))
        << error.what();
  }
}

TEST(OwnedFolder, APrivateFolderThatIsALinkIsNotChangedThroughIt) {
  tests::TempHome home;
  fs::create_directories(home.Root() / "target");
  fs::permissions(home.Root() / "target", fs::perms::all);
  fs::create_directory_symlink(home.Root() / "target", home.Root() / "link");
  // Following the link would turn the target's 0777 into 0700. The call must also return without
  // an exception, or the test fails here.
  OwnedFolder::MakePrivate((home.Root() / "link").string());
  EXPECT_EQ(tests::ModeOf(home.Root() / "target"), 0777u);
}

}  // namespace
}  // namespace velkorand::launcher::core::files
