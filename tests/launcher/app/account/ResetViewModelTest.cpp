// The password reset's view model over the real reset flow against the local account stand-in:
// a whole reset with the authenticator's code, the order of its names, the hand-back before the
// names, and leaving.
#include "launcher/app/account/ResetViewModel.h"

#include "tests/launcher/app/account/AccountSideFixture.h"
#include "tests/support/qt/PropertyRecorder.h"

namespace velkorand::launcher {
namespace {

using core::account::ResetStep;

// Drives the password reset from the email step to the confirmed new password, and separately the
// ways of leaving it. SetUp ends the account's restore first and then opens the reset, so each
// test starts at the email step. Commands act on the flow at once, while the flow's changes reach
// the view model's names only when the manual invoker runs; the tests therefore pump it before
// they read what the screen would show. The account model and the reset model are watched together
// where the order between them matters.
class ResetViewModelTest : public AccountSideFixture {
 protected:
  void SetUp() override {
    AccountSideFixture::SetUp();
    Finish(Account().StartAsync());
    Account().OpenReset()->Execute();
  }
  ResetViewModel& Reset() { return *Account().Reset(); }
  core::account::ResetFlow& Flow() { return Reset().Form().Flow(); }
  // Waits for the flow's request to end, then runs what it posted. Without the second step the
  // flow would be idle while the names of its last change were still queued.
  void Settled() {
    Until([&] { return !Flow().Busy(); });
    invoker_->RunPending();
  }
};

TEST_F(ResetViewModelTest, AResetWithTheAuthenticatorHandsBackBeforeItsNamesAndOnlyOnce) {
  ResetViewModel& reset = Reset();
  ASSERT_TRUE(reset.IsEmail());
  EXPECT_EQ(reset.Focus(), 1);
  // The blanks around the address are deliberate: SentLine below must show it without them.
  reset.SetEmail(QString::fromStdString("  " + services_.Demo().Email + " "));
  Names mirror(reset.PropertyChanged);
  tests::PropertyRecorder recorder(&reset);
  reset.SendCode()->Execute();
  EXPECT_TRUE(mirror.List.empty());  // the flow's change reaches the screen through the UI thread
  Settled();
  ASSERT_TRUE(reset.IsCode());
  const std::vector<std::string> all = Strings(ResetViewModel::AllNames());
  ASSERT_EQ(all.size(), 21u);
  // One round of the 21 names for each change of the flow (busy, then the answer).
  ASSERT_GE(mirror.List.size(), 2 * all.size());
  // Only whole rounds may have arrived. This also keeps the slices below inside the list: 42 names
  // make two slices, starting at 0 and 21.
  ASSERT_EQ(mirror.List.size() % all.size(), 0u);
  for (std::size_t at = 0; at < mirror.List.size(); at += all.size()) {
    EXPECT_EQ(std::vector<std::string>(mirror.List.begin() + static_cast<std::ptrdiff_t>(at),
                                       mirror.List.begin() + static_cast<std::ptrdiff_t>(at + all.size())),
              all);
  }
  EXPECT_EQ(recorder.Names(), QtNames(mirror.List));
  EXPECT_EQ(reset.SentLine().toStdString(),
            "If " + services_.Demo().Email + " has an account, a code is on its way. It works for 15 minutes.");

  // The code comes from the newest mail the account service holds, the one SendCode caused.
  reset.SetCode(QString::fromStdString(services_.Account().Mails().back().Code));
  reset.Next()->Execute();
  invoker_->RunPending();
  ASSERT_TRUE(reset.IsNewPassword());
  reset.SetPassword(QStringLiteral("a brand new password"));
  reset.SetPasswordAgain(QStringLiteral("a brand new password"));
  reset.NextToFactor()->Execute();
  invoker_->RunPending();
  ASSERT_TRUE(reset.IsFactor());
  EXPECT_TRUE(reset.UsesApp());
  // Switching to the recovery code and back moves the focus from field 5 to field 4, and leaves
  // the authenticator chosen for the confirmation below.
  reset.UseRecovery()->Execute();
  invoker_->RunPending();
  EXPECT_EQ(reset.Focus(), 5);
  reset.UseApp()->Execute();
  invoker_->RunPending();
  EXPECT_EQ(reset.Focus(), 4);

  // The hand-back comes before the reset's own names, with the reset already restarted.
  std::vector<std::string> order;
  bool restartedFirst = false;
  const auto accountConnection = Account().PropertyChanged.Connect([&](const std::string& name) {
    if (name != "IsResetting") return;
    // Only the first IsResetting is sampled, since a later one could find the reset restarted even
    // if the hand-back had come too early.
    if (std::find(order.begin(), order.end(), "account") == order.end()) {
      restartedFirst = Flow().Step() == ResetStep::Email && reset.Form().Email.empty() && reset.Password() == "";
    }
    order.push_back("account");
  });
  const auto resetConnection = reset.PropertyChanged.Connect([&](const std::string& name) {
    if (name == "Step") order.push_back("reset");
  });
  reset.SetTotpCode(QString::fromStdString(services_.CurrentCode()));
  reset.Confirm()->Execute();
  Settled();
  // Both handlers capture locals by reference, so they are disconnected before those locals go.
  Account().PropertyChanged.Disconnect(accountConnection);
  reset.PropertyChanged.Disconnect(resetConnection);
  const auto firstAccount = std::find(order.begin(), order.end(), "account");
  ASSERT_NE(firstAccount, order.end());
  // The search starts at the account's entry because the change to busy may already have recorded
  // a reset entry ahead of it.
  EXPECT_NE(std::find(firstAccount, order.end(), "reset"), order.end());  // the reset's names came after
  EXPECT_TRUE(restartedFirst);

  EXPECT_FALSE(Account().IsResetting());
  EXPECT_TRUE(Account().IsPassword());
  EXPECT_EQ(Account().Note().toStdString(),
            "Your password is changed and every device was signed out. Sign in with the new password. The reset "
            "used your authenticator's code: wait for its next one.");
  EXPECT_TRUE(reset.IsEmail());
  EXPECT_EQ(reset.Email(), "");
  EXPECT_EQ(reset.Password(), "");
}

TEST_F(ResetViewModelTest, LeavingRestartsTheResetUnlessARequestRuns) {
  ResetViewModel& reset = Reset();
  reset.SetEmail(QString::fromStdString(services_.Demo().Email));
  reset.SendCode()->Execute();
  // The request is under way as soon as Execute returns, so the Leave that follows meets a busy
  // flow and must change nothing.
  ASSERT_TRUE(reset.Busy());
  reset.Leave()->Execute();
  EXPECT_TRUE(Account().IsResetting());
  Settled();
  ASSERT_TRUE(reset.IsCode());
  reset.Leave()->Execute();
  EXPECT_FALSE(Account().IsResetting());
  EXPECT_TRUE(Account().IsPassword());
  // The account has left the reset at once; the reset's own restart is read after the posted work
  // has run.
  invoker_->RunPending();
  EXPECT_TRUE(reset.IsEmail());
  EXPECT_EQ(reset.Email(), "");
}

}  // namespace
}  // namespace velkorand::launcher
