// The account side's ends: Accounts::End bounded against a service that never answers the
// revocation, and the failures that must not leave the sign-in screen waiting for ever.
#include "launcher/app/compose/Accounts.h"

#include <chrono>
#include <stdexcept>

#include "launcher/core/account/SecretRead.h"
#include "launcher/core/account/SecretStores.h"
#include "tests/launcher/app/account/AccountSideFixture.h"
#include "tests/launcher/app/account/ScriptedSideFixture.h"

namespace velkorand::launcher {
namespace {

using namespace std::chrono_literals;
using tests::ScriptedAnswer;

// A secret store that fails in a way the keeper doesn't expect.
class BrokenStore final : public core::account::ISecretStore {
 public:
  core::account::SecretRead Load() override { throw std::logic_error("the store is broken"); }
  void Save(std::span<const std::uint8_t>) override { throw std::logic_error("the store is broken"); }
  void Delete() override {}
};

class AccountsEndTest : public ScriptedSideFixture {};

TEST_F(AccountsEndTest, EndReturnsWithinItsBoundWhenTheRevocationNeverAnswers) {
  Compose({}, true);
  sharedKeeper_->AdoptAsync(Login("tok-1", kNow + 3600), "ayla", false, {});  // not remembered: revoked at exit
  ScriptedAnswer never = ScriptedAnswer::Json(204, "");
  never.StallBeforeHead = tests::TestHttpsServer::kForever;
  Answer("DELETE", std::string("/api/v1/account/devices/") + core::account::kSessionA, never);

  const auto started = std::chrono::steady_clock::now();
  Accounts::End(*account_);
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_LT(took, Accounts::EndBudget + 2s);
  EXPECT_EQ(RequestsTo(std::string("/api/v1/account/devices/") + core::account::kSessionA).size(), 1u);
  // The end still running holds the keeper; the model can go while it does.
  account_.reset();
  devices_.reset();
}

TEST_F(AccountsEndTest, EndWithNothingToRevokeEndsAtOnce) {
  Compose({}, true);
  const core::base::Job ending = account_->EndAsync();
  ASSERT_TRUE(ending.WaitFor(Accounts::EndBudget));
  EXPECT_NO_THROW(ending.Wait());
  Accounts::End(*account_);
}

TEST_F(AccountsEndTest, ARestoreThatThrowsEndsTheRestoringFaceWithASentence) {
  Compose(std::make_shared<BrokenStore>());
  Finish(account_->StartAsync());
  EXPECT_FALSE(account_->IsRestoring());
  EXPECT_FALSE(account_->IsSignedIn());
  EXPECT_TRUE(account_->IsPassword());
  EXPECT_EQ(account_->Message(),
            QStringLiteral("The remembered sign-in couldn't be restored (logic_error). Sign in again."));
  EXPECT_TRUE(lines_->Has("[ACCOUNT] the remembered sign-in couldn't be restored (logic_error)"));
}

TEST_F(AccountsEndTest, ASignInRequestThatThrowsLiftsBusyAndSaysSo) {
  Compose(std::make_shared<BrokenStore>());
  // The restore fails too (the same store); the sign-in afterwards is what this is about.
  Finish(account_->StartAsync());
  Answer("POST", "/api/v1/auth/account/password", ScriptedAnswer::Json(200, R"({"challenge":"ch-1"})"));
  Answer("POST", "/api/v1/auth/account/second-factor", ScriptedAnswer::Json(200, LoginJson("tok-1", kNow + 3600)));
  account_->SetUsername(QStringLiteral("ann@example.com"));
  account_->SetPassword(QStringLiteral("hunter2-secret"));
  account_->SetRememberMe(true);  // keeping the session reaches the broken store
  account_->Continue()->Execute();
  ASSERT_TRUE(invoker_->RunUntil([&] { return account_->IsCode() && account_->NotBusy(); }));
  account_->SetCode(QStringLiteral("123456"));
  account_->SignInWithCode()->Execute();
  ASSERT_TRUE(invoker_->RunUntil([&] {
    return account_->NotBusy() && account_->Message().startsWith(QStringLiteral("The sign-in couldn't be finished"));
  }));
  EXPECT_EQ(account_->Message(), QStringLiteral("The sign-in couldn't be finished (logic_error). Try again."));
  EXPECT_FALSE(account_->IsSignedIn());
  EXPECT_TRUE(account_->ShowsSignIn());
  EXPECT_TRUE(lines_->Has("[ACCOUNT] the sign-in request failed (logic_error)"));
}

class AccountsCreateTest : public AccountSideFixture {};

TEST_F(AccountsCreateTest, WithoutAProblemNothingIsLoggedAndTheScreenStartsWithoutAMessage) {
  // Composing logs nothing of its own; at most the store's note that secrets rest in files.
  for (const std::string& line : lines_->Lines()) EXPECT_EQ(line, core::account::SecretStores::FallbackLine);
  Finish(Account().StartAsync());
  EXPECT_EQ(Account().Message(), QString());
  ASSERT_TRUE(side_.Account && side_.DownloadCredential && side_.Devices && side_.Grants && side_.Redeemer &&
              side_.Reports && side_.Codes);
  EXPECT_EQ(Account().WebsiteLink(), QStringLiteral("https://velkorand.com/account/"));
}

}  // namespace
}  // namespace velkorand::launcher
