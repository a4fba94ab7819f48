#include "launcher/core/account/SessionStores.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "launcher/core/account/KeychainSecret.h"
#include "launcher/core/account/KeychainSessionStore.h"
#include "launcher/core/account/LinuxSecret.h"
#include "launcher/core/account/SecretServiceSecret.h"
#include "launcher/core/account/UnixFileSecret.h"
#include "tests/support/KeychainStandIn.h"
#include "tests/support/TempHome.h"

namespace velkorand::launcher::core::account {
namespace {

class SessionStoresTest : public ::testing::Test {
 protected:
  tests::TempHome home_;
  files::LauncherPaths paths_{(home_.ConfigHome() / "velkorand-launcher").string(), "", "", ""};
  std::vector<std::string> lines_;
  SecretStores::Log log_ = [this](std::string_view line) { lines_.emplace_back(line); };
};

TEST_F(SessionStoresTest, MacOsKeepsTheSessionInTheKeychain) {
  tests::KeychainStandIn::Instance().Reset();
  auto store = SessionStores::For(1, paths_, [] { return false; }, log_);
  ASSERT_NE(dynamic_cast<KeychainSessionStore*>(store.get()), nullptr);
  auto* keychain = dynamic_cast<KeychainSecret*>(&store->Secrets());
  ASSERT_NE(keychain, nullptr);
  EXPECT_EQ(keychain->Item(), SessionStores::Item);
  EXPECT_TRUE(lines_.empty());
}

TEST_F(SessionStoresTest, LinuxUsesTheSecretServiceWhenOneAnswers) {
  auto store = SessionStores::For(2, paths_, [] { return true; }, log_);
  auto* chosen = dynamic_cast<LinuxSecret*>(&store->Secrets());
  ASSERT_NE(chosen, nullptr);
  auto* service = dynamic_cast<SecretServiceSecret*>(&chosen->Kept());
  ASSERT_NE(service, nullptr);
  EXPECT_EQ(service->Item(), SessionStores::Item);
  EXPECT_TRUE(lines_.empty());
}

TEST_F(SessionStoresTest, LinuxFallsBackToAFileAndSaysSoOnce) {
  auto store = SessionStores::For(2, paths_, [] { return false; }, log_);
  auto* chosen = dynamic_cast<LinuxSecret*>(&store->Secrets());
  ASSERT_NE(chosen, nullptr);
  auto* file = dynamic_cast<UnixFileSecret*>(&chosen->Kept());
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->Path(), paths_.Settings + "/session");
  SecretStores::For(2, paths_, SessionStores::Item, [] { return false; }, log_);
  EXPECT_EQ(lines_, std::vector<std::string>{std::string(SecretStores::FallbackLine)});
}

TEST_F(SessionStoresTest, TheCurrentOsOfThisBuildIsLinux) {
  EXPECT_EQ(files::LauncherPaths::CurrentOs, 2);
  auto store = SessionStores::ForCurrentOs(paths_, log_);
  auto* chosen = dynamic_cast<LinuxSecret*>(&store->Secrets());
  ASSERT_NE(chosen, nullptr);
  EXPECT_TRUE(dynamic_cast<SecretServiceSecret*>(&chosen->Kept()) != nullptr ||
              dynamic_cast<UnixFileSecret*>(&chosen->Kept()) != nullptr);
}

}  // namespace
}  // namespace velkorand::launcher::core::account
