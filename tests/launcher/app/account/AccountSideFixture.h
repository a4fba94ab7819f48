#pragma once
// The account side as the launcher composes it (Accounts::Create) against the local account
// stand-in, with the test's thread playing the UI thread through a ManualInvoker, the log lines
// collected, and a clipboard and save picker the test controls.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "launcher/app/compose/Accounts.h"
#include "launcher/core/base/Job.h"
#include "launcher/core/files/LauncherPaths.h"
#include "tests/launcher/app/account/NameLog.h"
#include "tests/launcher/app/account/TestClipboard.h"
#include "tests/support/LocalServices.h"
#include "tests/support/LogLines.h"
#include "tests/support/ManualInvoker.h"

namespace velkorand::launcher {

class AccountSideFixture : public ::testing::Test {
 protected:
  void SetUp() override { side_ = Compose(); }

  AccountSide Compose(const std::string& problem = {}) {
    return Accounts::Create(core::files::LauncherPaths::Current(), services_.AccountOrigin(), problem,
                            {invoker_, clipboard_, nullptr, LinesSink(), "Ann's desk"});
  }

  AccountViewModel& Account() { return *side_.Account; }

  // Work that runs on after a test (a best-effort revocation) may still log: it holds the lines.
  Accounts::Log LinesSink() {
    return [lines = lines_](std::string_view line) { lines->Sink()(line); };
  }

  // Plays the UI thread until the job has ended and what it posted has run.
  void Finish(const core::base::Job& job) {
    ASSERT_TRUE(invoker_->RunUntil([&] { return job.Done(); }));
    invoker_->RunPending();
    job.Wait();
  }
  // Plays the UI thread until `done` holds.
  void Until(const std::function<bool()>& done) { ASSERT_TRUE(invoker_->RunUntil(done)); }

  // From the restore (nothing kept) through the password and the authenticator's code.
  void SignIn() {
    Finish(Account().StartAsync());
    ASSERT_TRUE(Account().IsPassword());
    Account().SetRememberMe(false);
    Account().SetUsername(QString::fromStdString(services_.Demo().Email));
    Account().SetPassword(QString::fromStdString(services_.Demo().Password));
    Account().Continue()->Execute();
    Until([&] { return Account().IsCode(); });
    Account().SetCode(QString::fromStdString(services_.CurrentCode()));
    Account().SignInWithCode()->Execute();
    Until([&] { return Account().IsSignedIn(); });
    invoker_->RunPending();
  }

  using Names = NameLog;

  static std::vector<std::string> Strings(const std::vector<std::string_view>& names) {
    return {names.begin(), names.end()};
  }
  static QStringList QtNames(const std::vector<std::string>& names) {
    QStringList list;
    for (const auto& name : names) list << QString::fromStdString(name);
    return list;
  }

  tests::LocalServices services_;
  std::shared_ptr<tests::ManualInvoker> invoker_ = std::make_shared<tests::ManualInvoker>();
  std::shared_ptr<TestClipboard> clipboard_ = std::make_shared<TestClipboard>();
  std::shared_ptr<tests::LogLines> lines_ = std::make_shared<tests::LogLines>();
  AccountSide side_;
};

}  // namespace velkorand::launcher
