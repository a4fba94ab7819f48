#pragma once
// The launcher's account client and session keeper against the local account stand-in, as the
// product builds them: the account handler with the built-in root, the build number 38, and the
// services' hand-moved clock as the wall clock (the monotonic clock moves with it).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "launcher/core/account/AccountClient.h"
#include "launcher/core/account/SecretSessionStore.h"
#include "launcher/core/account/SessionKeeper.h"
#include "launcher/core/account/SessionStores.h"
#include "launcher/core/account/UnixFileSecret.h"
#include "tests/support/LocalServices.h"
#include "tests/support/LogLines.h"
#include "tests/support/TempHome.h"

namespace velkorand::tools {

using launcher::core::account::AccountClient;
using launcher::core::account::AccountResultKind;
using launcher::core::account::DeviceIdentity;
using launcher::core::account::KeeperState;
using launcher::core::account::LoginAnswer;
using launcher::core::account::SessionKeeper;

class AccountServiceFixture : public ::testing::Test {
 protected:
  std::shared_ptr<AccountClient> NewClient() {
    return std::make_shared<AccountClient>(services_.AccountHandler(), services_.AccountOrigin(), 38, log_.Sink(),
                                           services_.Clock().Function());
  }

  SessionKeeper& Keeper() {
    if (!keeper_) {
      auto secrets = std::make_shared<launcher::core::account::UnixFileSecret>(
          (home_.ConfigHome() / "velkorand-launcher").string(), launcher::core::account::SessionStores::Item);
      keeper_ = std::make_unique<SessionKeeper>(
          client_, std::make_shared<launcher::core::account::SecretSessionStore>(secrets), services_.Clock().Function(),
          [this] { return services_.Clock().Now().time_since_epoch(); });
    }
    return *keeper_;
  }

  // A whole sign-in with password and the authenticator's current code; fails the test otherwise.
  LoginAnswer SignIn(const std::string& email, const std::string& password, const std::string& secret) {
    const auto challenge = client_->PasswordAsync(email, password, {});
    EXPECT_EQ(challenge.Kind, AccountResultKind::Ok) << challenge.Word << challenge.Message;
    if (!challenge.Value) return {};
    const auto login =
        client_->SecondFactorAsync(challenge.Value->Challenge, services_.CodeFor(secret), device_, true, {});
    EXPECT_EQ(login.Kind, AccountResultKind::Ok) << login.Word << login.Message;
    return login.Value.value_or(LoginAnswer{});
  }
  LoginAnswer SignInDemo() {
    return SignIn(services_.Demo().Email, services_.Demo().Password, services_.Demo().TotpSecret);
  }

  void TearDown() override { keeper_.reset(); }

  tests::TempHome home_;
  tests::LocalServices services_;
  tests::LogLines log_;
  DeviceIdentity device_{"test bench", "linux"};
  std::shared_ptr<AccountClient> client_ = NewClient();
  std::unique_ptr<SessionKeeper> keeper_;
};

}  // namespace velkorand::tools
