// What a remembered sign-in leaves in each of the stores a Linux launcher may use.
#include <sys/stat.h>

#include <filesystem>

#include "launcher/core/account/SecretServiceSecret.h"
#include "tests/launcher/core/account/SecretServiceUnderTest.h"
#include "tests/launcher/core/account/SessionKeeperFixture.h"

namespace velkorand::launcher::core::account {

namespace {

namespace fs = std::filesystem;

class SessionKeeperStoreTest : public SessionKeeperFixture {};

TEST_F(SessionKeeperStoreTest, TheFallbackFileIsOwnerOnlyAndHoldsTheCompactRecord) {
  auto& keeper = Keeper();
  keeper.AdoptAsync(Login("token", kNow + 3600, kSessionA, "refresh-secret"), "ayla", true, {});
  const fs::path file = settings_ / "session";
  struct stat info {};
  // lstat doesn't follow a symbolic link, so a link in the file's place would show its own mode
  // and fail the check.
  ASSERT_EQ(lstat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  // The whole text is compared, so key order and the lack of spaces count too. The access token is
  // not among what is stored.
  EXPECT_EQ(tests::ReadFile(file), R"({"schema":1,"origin":")" + server_->Origin() + R"(","session_id":")" +
                                       kSessionA + R"(","refresh_token":"refresh-secret","username":"ayla"})");
}

TEST_F(SessionKeeperStoreTest, AFallbackFileOthersCanReadIsDeletedAtRestore) {
  Keeper().AdoptAsync(Login("token", kNow + 3600), "ayla", true, {});
  const fs::path file = settings_ / "session";
  fs::permissions(file, static_cast<fs::perms>(0644));
  // A second keeper over the same file acts as the next start; this call also destroys the first
  // one.
  auto& keeper = Keeper();
  EXPECT_EQ(keeper.RestoreAsync({}),
            (KeeperOutcome{KeeperState::SignedOut, "",
                           "The remembered sign-in could be read by other users, so it was deleted. Sign in again."}));
  EXPECT_FALSE(fs::exists(file));
  // The refresh token that others could have read is not sent to the server.
  EXPECT_TRUE(server_->Requests().empty());
}

TEST_F(SessionKeeperStoreTest, TheSecretServiceHoldsARememberedSession) {
  VELKORAND_NEED_SECRET_SERVICE();
  ASSERT_TRUE(SecretServiceSecret::Answers());
  auto& keeper = Keeper(std::make_shared<SecretServiceSecret>(SessionStores::Item));
  keeper.AdoptAsync(Login("token", kNow + 3600, kSessionA, "refresh-secret"), "ayla", true, {});

  // Read back through libsecret by a store of its own, as the next start would.
  const SecretRead read = SecretServiceSecret(SessionStores::Item).Load();
  ASSERT_TRUE(read.Bytes);
  EXPECT_EQ(SessionCodec::Decode(*read.Bytes),
            (RememberedSession{server_->Origin(), kSessionA, "refresh-secret", "ayla"}));
  EXPECT_FALSE(fs::exists(settings_ / "session"));  // nothing on disk

  // With false the session isn't revoked on the server and just the local item goes. The check
  // loads through a separate store object, so nothing remembered inside the keeper's own store
  // could pass for a deletion.
  keeper.SignOutAsync({}, false);
  EXPECT_EQ(SecretServiceSecret(SessionStores::Item).Load(), SecretRead::None());
}

}  // namespace
}  // namespace velkorand::launcher::core::account
