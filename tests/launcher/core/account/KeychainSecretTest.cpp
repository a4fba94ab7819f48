// The macOS keychain store, run against our in-process stand-in of Security and CoreFoundation.
#include "launcher/core/account/KeychainSecret.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "launcher/core/account/SecretStoreException.h"
#include "launcher/core/account/SessionStores.h"
#include "tests/support/KeychainStandIn.h"
#include "tests/support/TempHome.h"

namespace velkorand::launcher::core::account {
namespace {

using tests::KeychainStandIn;

using tests::Bytes;

class KeychainSecretTest : public ::testing::Test {
 protected:
  void SetUp() override { StandIn().Reset(); }
  // This runs while store_ still exists, since the fixture's members are destroyed later. A count
  // of zero therefore also means that the store holds no created object between calls.
  void TearDown() override {
    // Every object a call made is released again, also on the failure paths.
    EXPECT_EQ(StandIn().LiveObjects(), 0);
    EXPECT_EQ(StandIn().Misuses(), 0);
  }
  static KeychainStandIn& StandIn() { return KeychainStandIn::Instance(); }

  // Fresh symbols each time, so a hidden symbol is seen and a failure isn't carried over.
  static std::shared_ptr<KeychainSecret::LazySymbols> Fresh(std::string security = KeychainSecret::SecurityPath) {
    // The factory can run after Fresh has returned, so it keeps its own copy of the path; a
    // reference would dangle.
    return std::make_shared<KeychainSecret::LazySymbols>([security] {
      return KeychainSecret::Symbols::Load(security, KeychainSecret::CoreFoundationPath, &KeychainStandIn::Open);
    });
  }

  // Turns the outcome into text, so one comparison covers both whether it failed and with which
  // message. Exceptions of other types pass through and fail the test.
  static std::string SaveFailure(KeychainSecret& store) {
    try {
      store.Save(Bytes("x"));
    } catch (const SecretStoreException& error) {
      return error.what();
    }
    return "(saved)";
  }
  static std::string DeleteFailure(KeychainSecret& store) {
    try {
      store.Delete();
    } catch (const SecretStoreException& error) {
      return error.what();
    }
    return "(deleted)";
  }

  KeychainSecret store_{SessionStores::Item, KeychainStandIn::Symbols()};
};

TEST_F(KeychainSecretTest, SecondSaveUpdatesTheItemInPlace) {
  store_.Save(Bytes("first"));
  store_.Save(Bytes("second"));

  // The first save tries an update, finds no item and adds one; the second needs only its update.
  // This check stands before the Load below, which makes a keychain call of its own.
  EXPECT_EQ(StandIn().Calls(), (std::vector<std::string>{"SecItemUpdate", "SecItemAdd", "SecItemUpdate"}));
  const auto items = StandIn().Items();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].Service, "com.velkorand.launcher.session");
  EXPECT_EQ(items[0].Account, "session");
  EXPECT_EQ(items[0].Data, Bytes("second"));
  // One write by the add and one by the update, both on the same item, so it wasn't deleted and
  // made again.
  EXPECT_EQ(items[0].Writes, 2);
  // Exactly class, service, account, data and accessibility: no label, group or sync flag.
  EXPECT_EQ(items[0].Attributes, (std::set<std::string>{"class", "svce", "acct", "v_Data", "pdmn"}));
  EXPECT_EQ(items[0].Accessible, "cku");
  EXPECT_EQ(store_.Load(), SecretRead::Of(Bytes("second")));
}

TEST_F(KeychainSecretTest, LoadOfNoItemIsNoneAndDeleteOfNoItemSucceeds) {
  EXPECT_EQ(store_.Load(), SecretRead::None());
  EXPECT_NO_THROW(store_.Delete());
  store_.Save(Bytes("kept"));
  store_.Delete();
  EXPECT_TRUE(StandIn().Items().empty());
  EXPECT_EQ(store_.Load(), SecretRead::None());
}

TEST_F(KeychainSecretTest, EmptyBytesAreKeptAsAnEmptyItem) {
  store_.Save({});
  // An item without bytes is a different answer from None, which means that there is no item.
  EXPECT_EQ(store_.Load(), SecretRead::Of({}));
}

TEST_F(KeychainSecretTest, RefusedReadsAreUnreadable) {
  store_.Save(Bytes("kept"));
  StandIn().FailNext("SecItemCopyMatching", -25308);  // interaction not allowed: locked
  // A refusal must not look like None, or a locked keychain would pass for a user who never signed
  // in.
  EXPECT_EQ(store_.Load(), SecretRead::Failed(SessionStores::Item.Unreadable));
  StandIn().AnswerEmptyNext();
  EXPECT_EQ(store_.Load(), SecretRead::Failed(SessionStores::Item.Unreadable));
  // With no failure set the same item reads well again: each setting above covered one call, and
  // the failed reads left the item alone.
  EXPECT_EQ(store_.Load(), SecretRead::Of(Bytes("kept")));
}

TEST_F(KeychainSecretTest, RefusedWritesNameTheStatus) {
  // A refused update ends the save. If it went on to an add, the item would be there at the check
  // for no items below.
  StandIn().FailNext("SecItemUpdate", -25308);
  EXPECT_EQ(SaveFailure(store_), "The sign-in couldn't be remembered (Keychain status -25308).");
  // Here the update finds no item as usual, and the add after it is the call that fails.
  StandIn().FailNext("SecItemAdd", -61);
  EXPECT_EQ(SaveFailure(store_), "The sign-in couldn't be remembered (Keychain status -61).");
  EXPECT_TRUE(StandIn().Items().empty());

  store_.Save(Bytes("kept"));
  StandIn().FailNext("SecItemDelete", -25293);
  EXPECT_EQ(DeleteFailure(store_), "The remembered sign-in couldn't be deleted (Keychain status -25293).");
  // The failed delete leaves the item in place, so the message is true.
  EXPECT_EQ(StandIn().Items().size(), 1u);
}

TEST_F(KeychainSecretTest, ObjectsThatCantBeMadeFailBeforeAnyKeychainCall) {
  const std::pair<const char*, const char*> cases[] = {
      {"CFStringCreateWithCString", "CFStringCreateWithCString failed"},
      {"CFDataCreate", "CFDataCreate failed"},
      {"CFDictionaryCreate", "CFDictionaryCreate failed"},
  };
  for (const auto& [function, message] : cases) {
    SCOPED_TRACE(function);
    // All cases run inside one test, and SetUp runs only once for them.
    StandIn().Reset();
    StandIn().RefuseNext(function);
    try {
      store_.Save(Bytes("x"));
      ADD_FAILURE() << "saved";
    } catch (const SecretStoreException& error) {
      // The message names only the type of the cause; which function failed is told by the inner
      // exception.
      EXPECT_STREQ(error.what(), "The sign-in couldn't be remembered (ObjectCreationException).");
      // Rethrowing a null exception_ptr is undefined, so the test has to stop here if there is no
      // inner exception.
      ASSERT_TRUE(error.Inner());
      try {
        std::rethrow_exception(error.Inner());
      } catch (const ObjectCreationException& inner) {
        EXPECT_STREQ(inner.what(), message);
      }
    }
    EXPECT_TRUE(StandIn().Calls().empty());
    // Whatever was made before the refused object must be released as well, for example the
    // strings when the dictionary can't be made.
    EXPECT_EQ(StandIn().LiveObjects(), 0);

    // A load and a delete hand over no bytes to store, so refusing CFDataCreate wouldn't make them
    // fail.
    if (std::string(function) != "CFDataCreate") {
      StandIn().RefuseNext(function);
      EXPECT_EQ(store_.Load(), SecretRead::Failed(SessionStores::Item.Unreadable));
      // Set again because the load just before has used up the first refusal.
      StandIn().RefuseNext(function);
      EXPECT_EQ(DeleteFailure(store_), "The remembered sign-in couldn't be deleted (ObjectCreationException).");
    }
  }
}

TEST_F(KeychainSecretTest, MissingFrameworkFailsEveryCallAndIsLoadedOnce) {
  // Counts how often the libraries are looked up. Three calls on the store must leave it at 1, so
  // the failure is remembered and later calls get it without a new try.
  std::atomic<int> factoryRuns = 0;
  auto symbols = std::make_shared<KeychainSecret::LazySymbols>([&factoryRuns] {
    ++factoryRuns;
    return KeychainSecret::Symbols::Load("/nonexistent/Security.framework/Security",
                                         KeychainSecret::CoreFoundationPath);
  });
  KeychainSecret store(SessionStores::Item, symbols);

  EXPECT_EQ(store.Load(), SecretRead::Failed(SessionStores::Item.Unreadable));
  EXPECT_EQ(SaveFailure(store), "The sign-in couldn't be remembered (LibraryNotFoundException).");
  EXPECT_EQ(DeleteFailure(store), "The remembered sign-in couldn't be deleted (LibraryNotFoundException).");
  EXPECT_EQ(factoryRuns, 1);
}

TEST_F(KeychainSecretTest, MissingConstantIsAnEntryPointFailure) {
  // Has to come before the symbols are looked up. One hidden constant makes the load fail too, not
  // just the save, and no keychain function is reached.
  StandIn().Hide("kSecAttrAccessibleAfterFirstUnlockThisDeviceOnly");
  KeychainSecret store(SessionStores::Item, Fresh());
  EXPECT_EQ(store.Load(), SecretRead::Failed(SessionStores::Item.Unreadable));
  EXPECT_EQ(SaveFailure(store), "The sign-in couldn't be remembered (EntryPointNotFoundException).");
  EXPECT_TRUE(StandIn().Calls().empty());
}

TEST_F(KeychainSecretTest, ItemsOfDifferentNamesAreKeptApart) {
  SecretItem other = SessionStores::Item;
  other.KeychainService = "com.velkorand.launcher.access-key";
  other.KeychainAccount = "access-key";
  KeychainSecret otherStore(other, Fresh());
  store_.Save(Bytes("session"));
  otherStore.Save(Bytes("key"));
  otherStore.Delete();
  EXPECT_EQ(store_.Load(), SecretRead::Of(Bytes("session")));
  EXPECT_EQ(otherStore.Load(), SecretRead::None());
}

}  // namespace
}  // namespace velkorand::launcher::core::account
