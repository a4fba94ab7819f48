// The Secret Service store against a real gnome-keyring-daemon on a private session bus, which
// tests/support/run-with-session starts (see SecretServiceUnderTest.h).
#include "launcher/core/account/SecretServiceSecret.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>

#include "launcher/core/account/SessionStores.h"
#include "tests/launcher/core/account/SecretServiceUnderTest.h"
#include "tests/support/TempHome.h"

namespace velkorand::launcher::core::account {

// The object paths of the items the service holds with these attributes, asked over D-Bus
// directly (not through libsecret), as gdbus prints them.
std::string SearchItems(const std::string& service, const std::string& account) {
  // Both values are pasted unescaped into a shell command, inside quotes of both kinds, so they
  // must hold no quotes, dollar signs or backslashes. Callers pass test names and fixed account
  // names.
  const std::string command =
      "gdbus call --session --dest org.freedesktop.secrets --object-path /org/freedesktop/secrets "
      "--method org.freedesktop.Secret.Service.SearchItems \"{'service': '" + service + "', 'account': '" +
      account + "'}\" 2>&1";
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    // fgets hands over at most 511 characters at a time, and appending joins a longer line
    // together again.
    std::array<char, 512> buffer{};
    while (fgets(buffer.data(), buffer.size(), pipe) != nullptr) output += buffer.data();
    pclose(pipe);
  }
  return output;
}

namespace {

using tests::Bytes;

// The search resumes one character after each hit, so overlapping matches count: "aa" is found
// twice in "aaa".
std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

class SecretServiceSecretTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VELKORAND_NEED_SECRET_SERVICE();
    // The test's own name goes into the service name, so no two tests here share an item.
    item_.KeychainService = "com.velkorand.launcher.test." + std::string(
        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    store_ = std::make_unique<SecretServiceSecret>(item_);
    // Clears what an interrupted earlier run may have left under the same name.
    store_->Delete();
  }
  void TearDown() override {
    // The guard in SetUp can return before the store exists, and TearDown still runs then.
    if (store_) store_->Delete();
  }

  SecretItem item_ = SessionStores::Item;
  std::unique_ptr<SecretServiceSecret> store_;
};

TEST_F(SecretServiceSecretTest, TheServiceAnswers) { EXPECT_TRUE(SecretServiceSecret::Answers()); }

TEST_F(SecretServiceSecretTest, SecondSaveReplacesTheOneItem) {
  // The zero byte would cut a C string short, and 0xff is never valid UTF-8, so this value
  // survives only if it is handled as raw bytes.
  const std::vector<std::uint8_t> binary = {'{', 0x00, 0xff, 0x80, '}'};
  store_->Save(Bytes("first"));
  store_->Save(binary);
  EXPECT_EQ(store_->Load(), SecretRead::Of(binary));
  // A second store object has nothing in memory, so its answer must come from the service.
  EXPECT_EQ(SecretServiceSecret(item_).Load(), SecretRead::Of(binary));
  EXPECT_EQ(Count(SearchItems(item_.KeychainService, item_.KeychainAccount), "/org/freedesktop/secrets/collection/"),
            1u);
}

TEST_F(SecretServiceSecretTest, NoItemIsNoneAndDeletingItSucceeds) {
  EXPECT_EQ(store_->Load(), SecretRead::None());
  // SetUp has already deleted the item, so this deletes one that isn't there.
  EXPECT_NO_THROW(store_->Delete());
  store_->Save(Bytes("x"));
  store_->Delete();
  EXPECT_EQ(store_->Load(), SecretRead::None());
  EXPECT_EQ(Count(SearchItems(item_.KeychainService, item_.KeychainAccount), "/org/freedesktop/secrets/collection/"),
            0u);
}

TEST_F(SecretServiceSecretTest, ItemsAreFoundByServiceAndAccount) {
  SecretItem other = item_;
  other.KeychainAccount = "other";
  SecretServiceSecret otherStore(other);
  store_->Save(Bytes("mine"));
  otherStore.Save(Bytes("theirs"));
  // TearDown deletes only the fixture's own item, so this call also cleans up the second one.
  otherStore.Delete();
  EXPECT_EQ(store_->Load(), SecretRead::Of(Bytes("mine")));
  EXPECT_EQ(otherStore.Load(), SecretRead::None());
}

}  // namespace
}  // namespace velkorand::launcher::core::account
