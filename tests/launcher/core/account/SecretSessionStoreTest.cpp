#include "launcher/core/account/SecretSessionStore.h"

#include <gtest/gtest.h>

#include "launcher/core/account/KeychainSecret.h"
#include "launcher/core/account/SessionCodec.h"
#include "launcher/core/account/SessionStores.h"
#include "tests/support/KeychainStandIn.h"
#include "tests/support/TempHome.h"

namespace velkorand::launcher::core::account {
namespace {

using tests::KeychainStandIn;

using tests::Bytes;

class SecretSessionStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { KeychainStandIn::Instance().Reset(); }

  // The store below shares this object, so bytes saved here are what it loads.
  std::shared_ptr<KeychainSecret> secrets_ = std::make_shared<KeychainSecret>(SessionStores::Item, KeychainStandIn::Symbols());
  SecretSessionStore store_{secrets_};
};

TEST_F(SecretSessionStoreTest, NothingRememberedIsNoSessionAndNoProblem) {
  EXPECT_EQ(store_.Load(), (StoreRead{std::nullopt, ""}));
}

TEST_F(SecretSessionStoreTest, ARememberedSessionIsRead) {
  const RememberedSession session{"https://auth.velkorand.com", "sid", "refresh", "name"};
  store_.Secrets().Save(SessionCodec::Encode(session));
  EXPECT_EQ(store_.Load(), (StoreRead{session, ""}));
}

TEST_F(SecretSessionStoreTest, UnusableItemsAreUnreadableAndStayInTheStore) {
  // An item with empty content is a problem, unlike a missing item, which gives no message.
  const std::string cases[] = {
      "",
      R"({"schema":2,"origin":"o","session_id":"s","refresh_token":"r","username":"u"})",
      R"({"schema":1,"origin":"o","session_id":"s","refresh_token":"","username":"u"})",
  };
  for (const auto& text : cases) {
    SCOPED_TRACE(text);
    secrets_->Save(Bytes(text));
    EXPECT_EQ(store_.Load(),
              (StoreRead{std::nullopt, "The remembered sign-in couldn't be read. Sign in again."}));
    // Loading must not delete or rewrite what it couldn't read.
    EXPECT_EQ(secrets_->Load(), SecretRead::Of(Bytes(text)));
  }
}

TEST_F(SecretSessionStoreTest, AStoreThatCantReadGivesItsProblem) {
  store_.Secrets().Save(SessionCodec::Encode({"o", "s", "r", "u"}));
  // Set between the save and the load so that it strikes the load's lookup. The stored session is
  // valid, so the message can only come from the failed read.
  KeychainStandIn::Instance().FailNext("SecItemCopyMatching", -25293);
  EXPECT_EQ(store_.Load(), (StoreRead{std::nullopt, "The remembered sign-in couldn't be read. Sign in again."}));
}

}  // namespace
}  // namespace velkorand::launcher::core::account
