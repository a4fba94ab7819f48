// The owner-only file that keeps secrets where no Secret Service answers.
#include "launcher/core/account/UnixFileSecret.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "launcher/core/account/SecretStoreException.h"
#include "launcher/core/account/SessionStores.h"
#include "tests/support/TempHome.h"

namespace velkorand::launcher::core::account {
namespace {

namespace fs = std::filesystem;
using tests::Bytes;

using tests::ModeOf;

class UnixFileSecretTest : public ::testing::Test {
 protected:
  tests::TempHome home_;
  fs::path settings_ = home_.ConfigHome() / "velkorand-launcher";
  fs::path file_ = settings_ / "session";
  UnixFileSecret store_{settings_.string(), SessionStores::Item};
};

TEST_F(UnixFileSecretTest, SavesOwnerOnlyAndReadsBack) {
  store_.Save(Bytes("first"));
  store_.Save(Bytes("second"));
  EXPECT_EQ(store_.Path(), file_.string());
  EXPECT_EQ(tests::ReadFile(file_), "second");
  EXPECT_EQ(ModeOf(file_), 0600u);
  EXPECT_EQ(store_.Load(), SecretRead::Of(Bytes("second")));
  // Nothing but the file itself is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(settings_), fs::directory_iterator()), 1);
}

TEST_F(UnixFileSecretTest, NoFileIsNoneAndDeletingNoFileSucceeds) {
  EXPECT_EQ(store_.Load(), SecretRead::None());
  EXPECT_NO_THROW(store_.Delete());
  store_.Save(Bytes("x"));
  store_.Delete();
  EXPECT_FALSE(fs::exists(file_));
}

TEST_F(UnixFileSecretTest, AFileOthersCanReadOrWriteIsDeletedAsExposed) {
  // Write access is as bad as read access: whoever may write the file may hand the launcher a
  // session of their choosing, or rewrite it and read it back.
  for (const mode_t mode : {0640u, 0604u, 0644u, 0620u, 0602u, 0622u, 0660u}) {
    SCOPED_TRACE(mode);
    store_.Save(Bytes("secret"));
    fs::permissions(file_, static_cast<fs::perms>(mode));
    EXPECT_EQ(store_.Load(), SecretRead::Failed(
        "The remembered sign-in could be read by other users, so it was deleted. Sign in again."));
    EXPECT_FALSE(fs::exists(file_));
  }
}

// An exposed file that can't be deleted is not said to be deleted: it stays unused and unreadable.
// (A file of /proc that all may read stands in for it: not even root can delete it.)
TEST(UnixFileSecretExposedTest, AnExposedFileThatCantBeDeletedIsUnreadable) {
  SecretItem item = SessionStores::Item;
  item.UnixFile = "stat";
  UnixFileSecret store("/proc/self", item);
  ASSERT_NE(ModeOf("/proc/self/stat") & 0044u, 0u);
  EXPECT_EQ(store.Load(), SecretRead::Failed("The remembered sign-in couldn't be read. Sign in again."));
  EXPECT_TRUE(fs::exists("/proc/self/stat"));
}

TEST_F(UnixFileSecretTest, ALinkOrAFolderAtThePathIsNotRead) {
  const fs::path elsewhere = home_.Path("elsewhere");
  tests::WriteFile(elsewhere, "planted");
  fs::permissions(elsewhere, fs::perms::owner_read | fs::perms::owner_write);
  fs::create_directories(settings_);
  fs::create_symlink(elsewhere, file_);
  EXPECT_EQ(store_.Load(), SecretRead::Failed(SessionStores::Item.Unreadable));
  EXPECT_EQ(tests::ReadFile(elsewhere), "planted");

  fs::remove(file_);
  fs::create_directory(file_);
  EXPECT_EQ(store_.Load(), SecretRead::Failed(SessionStores::Item.Unreadable));
}

TEST_F(UnixFileSecretTest, AnOversizedFileIsUnreadable) {
  store_.Save(std::vector<std::uint8_t>(UnixFileSecret::LargestSecret + 1, 'a'));
  EXPECT_EQ(store_.Load(), SecretRead::Failed(SessionStores::Item.Unreadable));
}

TEST_F(UnixFileSecretTest, FailuresToWriteOrDeleteNameTheErrno) {
  // A file where the settings folder should be: nothing can be created below it.
  tests::WriteFile(settings_, "not a folder");
  try {
    store_.Save(Bytes("x"));
    ADD_FAILURE() << "saved";
  } catch (const SecretStoreException& error) {
    EXPECT_STREQ(error.what(), "The sign-in couldn't be remembered (errno 20).");
    EXPECT_TRUE(error.Inner());
  }
  fs::remove(settings_);
  // A non-empty folder at the file's place can't be unlinked.
  fs::create_directories(file_ / "inside");
  try {
    store_.Delete();
    ADD_FAILURE() << "deleted";
  } catch (const SecretStoreException& error) {
    EXPECT_STREQ(error.what(), "The remembered sign-in couldn't be deleted (errno 21).");
  }
}

}  // namespace
}  // namespace velkorand::launcher::core::account
