// The sign-up wizard's view model over the real sign-up flow: a whole sign-up against the local
// account stand-in (with the clipboard clearing of the copied key and codes), the progress pips,
// the order of its names and the precedence of the screen's own notes.
#include "launcher/app/account/SignUpViewModel.h"

#include "tests/launcher/app/account/AccountSideFixture.h"
#include "tests/support/qt/PropertyRecorder.h"

namespace velkorand::launcher {
namespace {

using core::account::SignUpFlow;
using core::account::SignUpStep;

// Walks the sign-up wizard through its steps and checks what the screen is told at each one. SetUp
// ends the restore, opens the sign-up and records each text the wizard asks to have cleared from
// the clipboard. A command changes the flow, the flow's change is posted to the manual invoker,
// and only running that raises the wizard's full round of names; changes the wizard makes itself
// raise a few names at once. Tests that send a request must therefore wait for the flow to be idle
// and then pump the invoker before they look at the wizard.
class SignUpViewModelTest : public AccountSideFixture {
 protected:
  void SetUp() override {
    AccountSideFixture::SetUp();
    Finish(Account().StartAsync());
    Account().OpenSignUp()->Execute();
    invoker_->RunPending();
    cleared_ = Wizard().ClearClipboard.Connect([this](const std::string& text) { cleared.push_back(text); });
  }
  void TearDown() override { Wizard().ClearClipboard.Disconnect(cleared_); }

  SignUpViewModel& Wizard() { return *Account().SignUp(); }
  core::account::SignUpFlow& Flow() { return Wizard().Form().Flow(); }

  // Runs a command and plays the UI thread until the flow is idle at `step`.
  void Run(Command* command, SignUpStep step) {
    // Both conditions are needed: the flow may still show the old step while it is idle, or be
    // busy with the request. The pump afterwards delivers the names of the last change.
    command->Execute();
    Until([&] { return !Flow().Busy() && Flow().Step() == step; });
    invoker_->RunPending();
  }

  // The texts ClearClipboard raised, oldest first; it grows over the whole test, so later checks
  // list the earlier texts too.
  std::vector<std::string> cleared;

 private:
  core::base::Signal<std::string>::Connection cleared_ = 0;
};

TEST_F(SignUpViewModelTest, AWholeSignUpClearsTheCopiedKeyAndCodesAsTheirStepsEnd) {
  SignUpViewModel& wizard = Wizard();
  ASSERT_TRUE(wizard.IsInvite());
  wizard.SetInvite(QString::fromStdString(services_.Demo().Invite));
  Names mirror(wizard.PropertyChanged);
  tests::PropertyRecorder recorder(&wizard);
  wizard.Next()->Execute();
  EXPECT_TRUE(mirror.List.empty());  // the step change reaches the screen through the UI thread
  invoker_->RunPending();
  const std::vector<std::string> all = Strings(SignUpViewModel::AllNames());
  ASSERT_EQ(all.size(), 59u);
  // Exactly one round: this step sends no request, so there is no busy change to add a second one.
  EXPECT_EQ(mirror.List, all);
  EXPECT_EQ(recorder.Names(), QtNames(all));
  ASSERT_TRUE(wizard.IsAccount());

  wizard.SetUsername(QStringLiteral("newbie"));
  wizard.SetEmail(QStringLiteral("newbie@velkorand.test"));
  Run(wizard.NextToPassword(), SignUpStep::Password);
  wizard.SetPassword(QStringLiteral("correct horse battery staple"));
  wizard.SetPasswordAgain(QStringLiteral("correct horse battery staple"));
  // Drops the names gathered so far, so the next check sees only what CreateAccount raises before
  // the invoker runs.
  mirror.List.clear();
  wizard.CreateAccount()->Execute();
  EXPECT_EQ(mirror.List, (std::vector<std::string>{"Password", "PasswordAgain"}));
  // The view model's passwords are emptied as soon as the command is sent, without waiting for the
  // answer.
  EXPECT_EQ(wizard.Password(), "");
  Until([&] { return !Flow().Busy() && Flow().Step() == SignUpStep::EmailCode; });
  invoker_->RunPending();
  EXPECT_EQ(wizard.EmailLine(), QStringLiteral("We sent an 8-digit code to newbie@velkorand.test."));

  wizard.SetEmailCode(QString::fromStdString(services_.Account().Mails().back().Code));
  Run(wizard.VerifyEmail(), SignUpStep::Authenticator);
  ASSERT_TRUE(wizard.HasSecret());
  EXPECT_TRUE(wizard.CanScanOn());
  // Kept as a copy, because the key is compared and used for a code after the wizard has moved on.
  const std::string key = wizard.Secret().toStdString();
  EXPECT_EQ(wizard.SecretGrouped().toStdString(), SignUpFlow::Grouped(key));

  // The key was copied; it stays wanted while the next step still needs it.
  wizard.SetCopiedText(QString::fromStdString(key));
  Run(wizard.ScanDone(), SignUpStep::AuthenticatorCode);
  EXPECT_TRUE(cleared.empty());
  wizard.SetAuthenticatorCode(QString::fromStdString(services_.CodeFor(key)));
  Run(wizard.ConfirmAuthenticator(), SignUpStep::RecoveryCodes);
  // The key is cleared once its code is confirmed, not when the scan step ends, since the code
  // step may still need it. CopiedText is emptied along with it, so the same text isn't cleared
  // again later.
  EXPECT_EQ(cleared, std::vector<std::string>{key});
  EXPECT_EQ(wizard.CopiedText(), QString());

  ASSERT_TRUE(wizard.HasCodes());
  EXPECT_TRUE(wizard.HidesCodes());
  mirror.List.clear();
  wizard.SetSaved(true);
  // Ticking the box is a change of the wizard's own, so two names come at once instead of the
  // round of 59.
  EXPECT_EQ(mirror.List, (std::vector<std::string>{"Saved", "CanFinish"}));
  EXPECT_FALSE(wizard.CanFinish());  // not revealed yet
  mirror.List.clear();
  wizard.RevealCodes()->Execute();
  // Revealing is the second condition of CanFinish, which is why that name is raised again here.
  EXPECT_EQ(mirror.List, (std::vector<std::string>{"HidesCodes", "ShowsCodes", "ShowsReplacedNote", "CanFinish"}));
  EXPECT_TRUE(wizard.ShowsCodes());
  EXPECT_TRUE(wizard.CanFinish());
  const std::vector<CodeLine> lines = wizard.RecoveryCodeLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front().Number, "01");
  EXPECT_EQ(wizard.RecoveryCodesFile().toStdString(),
            SignUpFlow::RecoveryCodesFile("newbie", Flow().RecoveryCodes()));

  // Joins the codes with line breaks and none at the end, to stand for the text the user copied.
  std::string codes;
  for (const auto& code : Flow().RecoveryCodes()) codes += (codes.empty() ? "" : "\n") + code;
  wizard.SetCopiedText(QString::fromStdString(codes));
  wizard.SetRemember(false);
  Run(wizard.Finish(), SignUpStep::Done);
  // The list holds both texts in the order their steps ended: the key first, then the codes.
  EXPECT_EQ(cleared, (std::vector<std::string>{key, codes}));
  EXPECT_EQ(wizard.DoneLine(), QStringLiteral("You're in, newbie"));
  EXPECT_EQ(wizard.StepNumber(), 8);

  // The wizard hands the finished sign-up to the account, which is then signed in; its own form
  // must already be back at the invite step.
  wizard.GoOn()->Execute();
  EXPECT_TRUE(Account().IsSignedIn());
  EXPECT_FALSE(Account().IsSigningUp());
  EXPECT_TRUE(wizard.IsInvite());  // the form was left fresh before the account took over
  EXPECT_EQ(wizard.Username(), "");
}

TEST_F(SignUpViewModelTest, ThePipsFollowTheNumberedStepsInSignUpModeOnly) {
  // A number of 0 marks a step outside the numbered ones. The last case has a number but hides the
  // pips, because the mode counts as well as the step.
  struct Case {
    std::int32_t mode;
    SignUpStep step;
    int number;
    bool shows;
  };
  const std::vector<Case> cases{
      {SignUpFlow::SignUpMode, SignUpStep::Invite, 1, true},
      {SignUpFlow::SignUpMode, SignUpStep::Done, 8, true},
      {SignUpFlow::SignUpMode, SignUpStep::Resume, 0, false},
      {SignUpFlow::SignUpMode, SignUpStep::Resumed, 0, false},
      {SignUpFlow::EnrolMode, SignUpStep::AuthenticatorCode, 6, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.step));
    // Puts the flow straight into the mode and step of the case, so no requests are needed to get
    // there.
    Flow().Restart(c.mode, c.step);
    invoker_->RunPending();
    EXPECT_EQ(Wizard().StepNumber(), c.number);
    EXPECT_EQ(Wizard().ShowsSteps(), c.shows);
    EXPECT_EQ(Wizard().StepText().toStdString(), "Step " + std::to_string(c.number) + " of 8");
    const std::vector<StepPip> pips = Wizard().Steps();
    ASSERT_EQ(pips.size(), 8u);
    for (int n = 1; n <= 8; ++n) {
      // Pips below the number are done and the one equal to it is current. For 6, pips 1 to 5 are
      // done, 6 is current, and 7 and 8 are to do; for 0 all eight are to do.
      const StepPip expected{std::to_string(n), n < c.number, n == c.number};
      EXPECT_EQ(pips[static_cast<std::size_t>(n - 1)], expected);
      EXPECT_EQ(pips[static_cast<std::size_t>(n - 1)].ToDo(), n > c.number || c.number == 0);
    }
  }
}

TEST_F(SignUpViewModelTest, TheScreensOwnNoteWinsUntilTheNextCommandOrStep) {
  SignUpViewModel& wizard = Wizard();
  wizard.SetInvite(QStringLiteral("INVITE"));
  wizard.Next()->Execute();
  invoker_->RunPending();
  // Sent without a username or an email, so the flow stays on the step and gives its own message,
  // which the notes below must cover and then give back.
  wizard.NextToPassword()->Execute();  // no names: the flow says so
  invoker_->RunPending();
  ASSERT_EQ(wizard.Message(), QStringLiteral("Enter a username and an email address."));

  Names mirror(wizard.PropertyChanged);
  wizard.ShowNote(QStringLiteral("Copied the key."), false);
  // A note raises just the names it touches, at once and in this order.
  EXPECT_EQ(mirror.List, (std::vector<std::string>{"Note", "HasNote", "Message", "HasMessage"}));
  EXPECT_EQ(wizard.Note(), QStringLiteral("Copied the key."));
  // A plain note hides the flow's message too, so the screen never shows both texts together.
  EXPECT_EQ(wizard.Message(), QString());
  EXPECT_FALSE(wizard.HasMessage());

  wizard.ShowNote(QStringLiteral("Couldn't copy (IoError)."), true);
  EXPECT_EQ(wizard.Message(), QStringLiteral("Couldn't copy (IoError)."));
  // The second argument picks the place: true shows the text as a message and takes the earlier
  // note away.
  EXPECT_EQ(wizard.Note(), QString());

  // A sent command hands the texts back to the flow.
  wizard.CreateAccount()->Execute();
  EXPECT_EQ(wizard.Message(), QStringLiteral("Enter a username and an email address."));
}

TEST_F(SignUpViewModelTest, LeavingWhileARequestRunsDoesNothingAndGoOnWaitsForDone) {
  SignUpViewModel& wizard = Wizard();
  // The wizard is still at the invite step, so GoOn has no finished sign-up to hand over and the
  // account stays in the sign-up.
  wizard.GoOn()->Execute();
  EXPECT_TRUE(Account().IsSigningUp());

  wizard.StartResume()->Execute();
  invoker_->RunPending();
  ASSERT_TRUE(wizard.IsResume());
  wizard.SetEmail(QString::fromStdString(services_.Demo().Email));
  wizard.SetPassword(QStringLiteral("not the password"));
  // The wrong password doesn't matter for the outcome here; the request only has to be running
  // when Leave is tried.
  wizard.Resume()->Execute();
  ASSERT_TRUE(wizard.Busy());
  wizard.Leave()->Execute();
  EXPECT_TRUE(Account().IsSigningUp());
  Until([&] { return !Flow().Busy(); });
  invoker_->RunPending();
  // The same command works once the request has ended, and brings back the password face.
  wizard.Leave()->Execute();
  EXPECT_FALSE(Account().IsSigningUp());
  EXPECT_TRUE(Account().IsPassword());
}

}  // namespace
}  // namespace velkorand::launcher
