#pragma once
// The account view models over the scriptable HTTPS server (the core's session-keeper fixture),
// for answers the local stand-in won't give: the same recovery codes twice, a revocation that
// never comes back. The test's thread plays the UI thread through a ManualInvoker. The client
// logs into lines the test shares with work that may outlive it.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "launcher/app/account/AccountViewModel.h"
#include "launcher/app/account/DevicesViewModel.h"
#include "launcher/app/account/OwnedForm.h"
#include "launcher/core/account/DevicesFlow.h"
#include "launcher/core/account/ResetFlow.h"
#include "launcher/core/account/SignInFlow.h"
#include "launcher/core/account/SignUpFlow.h"
#include "tests/launcher/core/account/SessionKeeperFixture.h"
#include "tests/support/LogLines.h"
#include "tests/support/ManualInvoker.h"

namespace velkorand::launcher {

class ScriptedSideFixture : public core::account::SessionKeeperFixture {
 protected:
  void TearDown() override {
    invoker_->RunPending();
    devices_.reset();
    account_.reset();
    sharedKeeper_.reset();
    SessionKeeperFixture::TearDown();
  }

  // The client, the keeper (over the owner-only file unless a store is given), the forms, the
  // account and devices models. With real clocks nothing of the keeper points into the fixture,
  // so work that outlives the test can't reach a gone fixture.
  void Compose(std::shared_ptr<core::account::ISecretStore> secrets = {}, bool realClocks = false) {
    using namespace core::account;
    auto handler = core::net::AccountHttp::Handler(
        [lines = lines_](std::string_view line) { lines->Sink()(line); }, "ACCOUNT",
        {.Root = client::core::networking::VelkorandRoot::Read(pki_.RootCert.Pem())});
    const TokenLife::WallClock wall = realClocks ? TokenLife::WallClock([] { return std::chrono::system_clock::now(); })
                                                 : TokenLife::WallClock(wall_.Function());
    client_ = std::make_shared<AccountClient>(std::move(handler), server_->Origin(), 38,
                                              [lines = lines_](std::string_view line) { lines->Sink()(line); }, wall);
    sharedKeeper_ = std::make_shared<SessionKeeper>(
        client_, std::make_shared<SecretSessionStore>(secrets ? std::move(secrets) : FileSecrets()), wall,
        realClocks ? TokenLife::MonoClock{} : TokenLife::MonoClock([this] { return mono_.Now().time_since_epoch(); }));
    const DeviceIdentity device{"Ann's desk", "linux"};
    auto signIn = OwnedForm<SignInFlow, SignInForm>::Make(client_, sharedKeeper_, device, invoker_);
    auto signUp = OwnedForm<SignUpFlow, SignUpForm>::Make(client_, sharedKeeper_, device, invoker_);
    auto reset = OwnedForm<ResetFlow, ResetForm>::Make(client_, invoker_);
    account_ = std::make_shared<AccountViewModel>(sharedKeeper_, signIn, signUp, reset, "", invoker_,
                                                  [lines = lines_](std::string_view line) { lines->Sink()(line); });
    flow_ = std::make_shared<DevicesFlow>(client_, sharedKeeper_, [now = kNow] {
      return core::base::OffsetDateTime{std::chrono::system_clock::time_point(std::chrono::seconds(now)),
                                        std::chrono::seconds(0)};
    }, invoker_);
    devices_ = std::make_shared<DevicesViewModel>(flow_, account_);
  }

  // A remembered session ("ayla", session A) that the restore takes up again.
  void SignedIn() {
    sharedKeeper_->AdoptAsync(Login("tok-1", kNow + 3600), "ayla", true, {});
    Answer("POST", core::account::kRefreshPath, tests::ScriptedAnswer::Json(200, LoginJson("tok-2", kNow + 3600)));
    const core::base::Job restored = account_->StartAsync();
    ASSERT_TRUE(invoker_->RunUntil([&] { return restored.Done(); }));
    invoker_->RunPending();
    ASSERT_TRUE(account_->IsSignedIn());
  }

  // Plays the UI thread until the job has ended and what it posted has run.
  void Finish(const core::base::Job& job) {
    ASSERT_TRUE(invoker_->RunUntil([&] { return job.Done(); }));
    invoker_->RunPending();
    job.Wait();
  }

  std::shared_ptr<tests::LogLines> lines_ = std::make_shared<tests::LogLines>();
  std::shared_ptr<tests::ManualInvoker> invoker_ = std::make_shared<tests::ManualInvoker>();
  std::shared_ptr<core::account::AccountClient> client_;
  std::shared_ptr<core::account::SessionKeeper> sharedKeeper_;
  std::shared_ptr<core::account::DevicesFlow> flow_;
  std::shared_ptr<AccountViewModel> account_;
  std::shared_ptr<DevicesViewModel> devices_;
};

}  // namespace velkorand::launcher
