// The account area's view model as Accounts composes it, against the local account stand-in: the
// restore, the sign-in steps, the faces, the order of its notifications, the session operations
// other parts call, and that flow changes made on worker threads reach it only on the UI thread.
#include "launcher/app/account/AccountViewModel.h"

#include <atomic>
#include <set>
#include <thread>

#include "tests/launcher/app/account/AccountSideFixture.h"
#include "tests/support/qt/PropertyRecorder.h"

namespace velkorand::launcher {
namespace {

using core::account::SignInStep;

class AccountViewModelTest : public AccountSideFixture {};

TEST_F(AccountViewModelTest, ARestoreWithNothingKeptShowsThePasswordStepAfterOneRoundOfNames) {
  EXPECT_TRUE(Account().IsRestoring());
  EXPECT_TRUE(Account().ShowsSignIn());
  EXPECT_FALSE(Account().IsPassword());  // only "Signing in…" while restoring
  EXPECT_EQ(Account().Focus(), 0);

  tests::PropertyRecorder recorder(&Account());
  Names mirror(Account().PropertyChanged);
  Finish(Account().StartAsync());

  const std::vector<std::string> expected = Strings(AccountViewModel::AllNames());
  ASSERT_EQ(expected.size(), 28u);
  EXPECT_EQ(mirror.List, expected);
  QStringList qtExpected;
  for (const auto& name : expected) qtExpected << QString::fromStdString(name);
  EXPECT_EQ(recorder.Names(), qtExpected);

  EXPECT_FALSE(Account().IsRestoring());
  EXPECT_FALSE(Account().IsSignedIn());
  EXPECT_TRUE(Account().IsPassword());
  EXPECT_TRUE(Account().ShowsSignIn());
  EXPECT_EQ(Account().Focus(), 1);
  EXPECT_EQ(Account().Message(), "");
}

TEST_F(AccountViewModelTest, PasswordAndAuthenticatorCodeSignInAndTheFaceFollows) {
  Finish(Account().StartAsync());
  Account().SetRememberMe(false);
  Account().SetUsername(QString::fromStdString(services_.Demo().Email));
  Account().SetPassword(QString::fromStdString(services_.Demo().Password));

  Names mirror(Account().PropertyChanged);
  Account().Continue()->Execute();
  // The form gave the password up as the request went out, and the screen hears of it at once.
  EXPECT_EQ(mirror.List, std::vector<std::string>{"Password"});
  EXPECT_EQ(Account().Password(), "");
  Until([&] { return Account().IsCode(); });
  EXPECT_EQ(Account().Focus(), 2);

  Account().SetCode(QString::fromStdString(services_.CurrentCode()));
  Account().SignInWithCode()->Execute();
  Until([&] { return Account().IsSignedIn(); });
  invoker_->RunPending();

  EXPECT_FALSE(Account().ShowsSignIn());
  EXPECT_FALSE(Account().IsPassword());
  EXPECT_EQ(Account().Focus(), 0);
  // Signed in with the address, the name is unknown until the service gives it.
  EXPECT_EQ(Account().SignedInName(), "");
  // The keeper had nothing to say about the new session; the flow stands at Password again.
  EXPECT_EQ(Account().SignedInNotice(), "");
  EXPECT_FALSE(Account().HasSignedInNotice());
  EXPECT_EQ(Account().SignUp()->Form().Flow().Step(), core::account::SignUpStep::Invite);
  EXPECT_EQ(Account().Code(), "");
}

TEST_F(AccountViewModelTest, TheAccountsNameArrivesAloneOnceTheServiceGivesIt) {
  SignIn();
  Names mirror(Account().PropertyChanged);
  // Reading the grants hands the keeper the account's username, on the reader's worker thread.
  std::thread([&] { (void)side_.Grants->ReadAsync({}); }).join();
  EXPECT_TRUE(mirror.List.empty());
  invoker_->RunPending();
  EXPECT_EQ(mirror.List, std::vector<std::string>{"SignedInName"});
  EXPECT_EQ(Account().SignedInName().toStdString(), services_.Demo().Username);
}

TEST_F(AccountViewModelTest, ASessionEndedElsewhereCountsOnlyOnceTheKeeperHoldsNone) {
  // Before the restore has finished, nothing is signed in to end.
  Account().SessionEnded("Your sign-in has ended. Sign in again.");
  EXPECT_TRUE(Account().IsRestoring());

  SignIn();
  Names mirror(Account().PropertyChanged);
  Account().SessionEnded("Your sign-in has ended. Sign in again.");
  EXPECT_TRUE(Account().IsSignedIn());
  EXPECT_TRUE(mirror.List.empty());

  Account().SignOut()->Execute();  // the face changes before the service hears of it
  EXPECT_FALSE(Account().IsSignedIn());
  EXPECT_TRUE(Account().IsPassword());
  EXPECT_EQ(Account().Message(), "");
  EXPECT_EQ(mirror.List, Strings(AccountViewModel::AllNames()));
}

TEST_F(AccountViewModelTest, AnAccountWithoutASecondFactorOpensTheWizardForEnrolment) {
  Finish(Account().StartAsync());
  Account().SetUsername(QString::fromStdString(services_.Demo().EnrolEmail));
  Account().SetPassword(QString::fromStdString(services_.Demo().EnrolPassword));
  Account().Continue()->Execute();
  Until([&] { return Account().IsSigningUp(); });

  SignUpViewModel& wizard = *Account().SignUp();
  invoker_->RunPending();
  EXPECT_TRUE(wizard.IsEnrolmentCode());
  EXPECT_TRUE(wizard.IsEnrol());
  EXPECT_FALSE(wizard.ShowsSteps());
  EXPECT_FALSE(Account().ShowsSignIn());

  // Leaving the wizard brings the sign-in steps back, at Password.
  wizard.Leave()->Execute();
  EXPECT_FALSE(Account().IsSigningUp());
  EXPECT_TRUE(Account().IsPassword());
}

TEST_F(AccountViewModelTest, TheReportersSessionEndedReachesTheModelOnlyOnTheUiThread) {
  SignIn();
  const auto ended = Accounts::SessionEndedOnUi(invoker_, side_.Account);
  // The reporter found the session gone: the keeper holds none any more.
  std::thread([&] {
    Account().Keeper().SignOutAsync({}, false);
    ended("Your sign-in has ended. Sign in again.");
  }).join();
  EXPECT_TRUE(Account().IsSignedIn());
  invoker_->RunPending();
  EXPECT_FALSE(Account().IsSignedIn());
  EXPECT_TRUE(Account().IsPassword());
  EXPECT_EQ(Account().Message(), QStringLiteral("Your sign-in has ended. Sign in again."));
}

TEST_F(AccountViewModelTest, OpeningTheResetOrTheWizardWaitsWhileASignInRuns) {
  Finish(Account().StartAsync());
  Account().SetUsername(QString::fromStdString(services_.Demo().Email));
  Account().SetPassword(QString::fromStdString(services_.Demo().Password));
  Account().Continue()->Execute();
  ASSERT_TRUE(Account().Busy());
  Account().OpenReset()->Execute();
  Account().OpenSignUp()->Execute();
  EXPECT_FALSE(Account().IsResetting());
  EXPECT_FALSE(Account().IsSigningUp());
  Until([&] { return Account().IsCode(); });

  Account().StartAgain()->Execute();
  Account().SetPassword(QStringLiteral("typed"));
  Account().OpenReset()->Execute();
  EXPECT_TRUE(Account().IsResetting());
  EXPECT_FALSE(Account().ShowsSignIn());
  EXPECT_EQ(Account().Password(), "");  // a password typed for the sign-in doesn't linger
  EXPECT_TRUE(Account().Reset()->IsEmail());

  Account().Reset()->Leave()->Execute();
  EXPECT_FALSE(Account().IsResetting());
  Account().OpenSignUp()->Execute();
  EXPECT_TRUE(Account().IsSigningUp());
  EXPECT_TRUE(Account().SignUp()->IsInvite());
}

TEST_F(AccountViewModelTest, TheStartUpProblemIsLoggedOnceAndShownUntilAnActionClearsIt) {
  const std::string problem = "The account origin in VELKORAND_LAUNCHER_AUTH_URL isn't a URL, so the built-in one is used.";
  side_ = Compose(problem);
  const auto lines = lines_->Lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "[ACCOUNT] " + problem), 1);
  Finish(Account().StartAsync());
  EXPECT_EQ(Account().Message().toStdString(), problem);
  EXPECT_TRUE(Account().HasMessage());
  Account().OpenSignUp()->Execute();
  Account().SignUp()->Leave()->Execute();
  EXPECT_EQ(Account().Message(), "");
}

TEST_F(AccountViewModelTest, AServerTokenComesFromTheKeeperOnAnyThread) {
  SignIn();
  const auto tokens = Account().ServerTokens("eu-1");
  core::account::GameToken token;
  std::thread([&] { token = tokens(false, std::nullopt, {}); }).join();
  // Whether this account may use that server is the service's word; the keeper answered.
  EXPECT_TRUE(token.Token || token.Error);
  EXPECT_NE(token.Outcome.State, core::account::KeeperState::SignedOut);
}

TEST_F(AccountViewModelTest, ChangesRaisedOnWorkerThreadsReachTheModelOnlyOnTheUiThread) {
  Finish(Account().StartAsync());
  const std::thread::id ui = std::this_thread::get_id();
  std::set<std::thread::id> raisedOn;
  int raised = 0;
  Names mirror(Account().PropertyChanged);
  const auto connection = Account().PropertyChanged.Connect([&](const std::string&) {
    raisedOn.insert(std::this_thread::get_id());
    ++raised;
  });

  // In the product the keeper renames on a worker thread, and the flows may raise from anywhere;
  // here four workers raise both events at once while the UI thread waits.
  std::vector<std::thread> workers;
  for (int i = 0; i < 4; ++i) {
    workers.emplace_back([&] {
      for (int n = 0; n < 25; ++n) {
        Account().Form().Changed.Emit();
        Account().Keeper().NameChanged.Emit();
      }
    });
  }
  for (auto& worker : workers) worker.join();
  EXPECT_EQ(raised, 0);  // nothing was raised on a worker

  invoker_->RunPending();
  Account().PropertyChanged.Disconnect(connection);
  EXPECT_EQ(raised, 100 * 28 + 100);
  EXPECT_EQ(raisedOn, std::set<std::thread::id>{ui});
  EXPECT_EQ(std::count(mirror.List.begin(), mirror.List.end(), "SignedInName"), 100 + 100);
}

}  // namespace
}  // namespace velkorand::launcher
