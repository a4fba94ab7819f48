// The sign-in flow and its form against the scriptable HTTPS server and a real session keeper,
// with the test's thread playing the UI thread.
#include "launcher/core/account/SignInFlow.h"

#include <atomic>
#include <fstream>

#include "launcher/core/account/SignInForm.h"
#include "launcher/core/base/Cancelled.h"
#include "launcher/core/base/Faults.h"
#include "tests/launcher/core/account/AccountFlowFixture.h"

namespace velkorand::launcher::core::account {
namespace {

using tests::ScriptedAnswer;

constexpr const char* kPassword = "/api/v1/auth/account/password";
constexpr const char* kSecondFactor = "/api/v1/auth/account/second-factor";

constexpr const char* kWrongCode = "That code didn't work. Check your authenticator and try again.";
constexpr const char* kWrongRecovery = "That recovery code didn't work. Each one works once.";
constexpr const char* kAddress = "Log in with your email address, not your username.";
constexpr const char* kLongResetNote =
    "Your password is changed and every device was signed out. Sign in with the new password. The reset used your "
    "authenticator's code: wait for its next one.";
constexpr const char* kShortResetNote =
    "Your password is changed and every device was signed out. Sign in with the new password.";

class SignInFlowTest : public AccountFlowFixture {
 protected:
  // The clock and the invoker come from the fixture, so time moves only when a test advances it,
  // and work posted to the UI thread runs when the test lets it.
  SignInFlow Flow(std::shared_ptr<ISecretStore> secrets = {}) {
    return SignInFlow(Client(), SharedKeeper(std::move(secrets)), device_, invoker_, resetClock_);
  }

  // Both answers carry the same challenge. The enrol flag alone decides whether the flow goes on
  // to the code step or stops at Enrol.
  void ChallengeAnswer(bool enrol = false) {
    Json(kPassword, 200, enrol ? R"({"challenge":"ch-1","enrol":true})" : R"({"challenge":"ch-1"})");
  }

  // Brings the flow to the code step through an accepted password.
  void ToCode(SignInFlow& flow, bool remember = false) {
    ChallengeAnswer();
    Finish(flow.SubmitPasswordAsync("ann@example.com", "hunter2-secret", remember, {}));
    // A fatal assertion inside a helper returns from the helper only. The calling test carries on,
    // so a failure here may be followed by others that it caused.
    ASSERT_EQ(flow.Step(), SignInStep::Code);
  }
};

TEST_F(SignInFlowTest, PasswordThenAuthenticatorCodeSignsInAndRemembers) {
  ChallengeAnswer();
  Json(kSecondFactor, 200, LoginJson("access-1", kNow + 3600, "refresh-1"));
  SignInFlow flow = Flow();
  SignInForm form(flow);
  Counter changes(form.Changed);

  form.Username = "  ann@example.com ";
  form.Password = "hunter2-secret";
  form.Remember = true;
  const base::Job sent = form.ContinueAsync({});
  // Checked before the job is finished: busy has to be set within the call itself, or a second
  // click could get through before the first request is under way.
  EXPECT_TRUE(flow.Busy());
  EXPECT_EQ(form.Password, "");  // given up as the request went out
  Finish(sent);
  EXPECT_FALSE(flow.Busy());
  EXPECT_EQ(flow.Step(), SignInStep::Code);
  EXPECT_EQ(flow.Username(), "ann@example.com");
  EXPECT_EQ(flow.Challenge(), "ch-1");
  EXPECT_TRUE(flow.Remember());
  // Focus follows the step. In these tests it is 1 at the password, 2 at the code, 3 at the
  // recovery code, and 0 at Done and Expired, where there is no field to type in.
  EXPECT_EQ(form.Focus(), 2);
  EXPECT_EQ(changes.Count, 2);  // busy, then the step

  // Spaces and hyphens are dropped before the digits are counted, so "12-34 56" is sent as
  // "123456", as the second body below shows.
  form.Code = "12-34 56";
  Finish(flow.SubmitCodeAsync(form.Code, {}));
  EXPECT_EQ(flow.Step(), SignInStep::Done);
  EXPECT_EQ(flow.Message(), "");
  EXPECT_EQ(flow.Challenge(), "");
  // The code went straight to the flow, not through the form. The form still empties its field,
  // because it reacts to the flow's change of step.
  EXPECT_EQ(form.Code, "");
  EXPECT_EQ(form.Focus(), 0);

  const auto requests = server_->Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].Body, R"({"username":"ann@example.com","password":"hunter2-secret"})");
  EXPECT_EQ(requests[1].Body,
            R"({"challenge":"ch-1","code":"123456","remember":true,"device_name":"Ann\u0027s desk","platform":"linux"})");
  ASSERT_TRUE(sharedKeeper_->Current());
  EXPECT_EQ(sharedKeeper_->Current()->Username, "ann@example.com");
  ASSERT_TRUE(Remembered());
  EXPECT_EQ(Remembered()->Username, "ann@example.com");
  EXPECT_FALSE(Logged("hunter2-secret"));
  EXPECT_FALSE(Logged("123456"));
}

TEST_F(SignInFlowTest, ARecoveryCodeIsOnlyTrimmedAndSignsIn) {
  Json(kSecondFactor, 200, LoginJson("access-1", kNow + 3600));
  SignInFlow flow = Flow();
  SignInForm form(flow);
  ToCode(flow);
  flow.UseRecoveryCode();
  EXPECT_EQ(flow.Step(), SignInStep::RecoveryCode);
  EXPECT_EQ(form.Focus(), 3);

  // Only the ends are trimmed. The inner " - " is sent as typed, unlike in an authenticator code,
  // where spaces and hyphens are removed.
  Finish(flow.SubmitRecoveryCodeAsync("  ab12 - cd34\t", {}));
  EXPECT_EQ(flow.Step(), SignInStep::Done);
  EXPECT_EQ(server_->Requests().back().Body,
            R"({"challenge":"ch-1","recovery_code":"ab12 - cd34","remember":false,"device_name":"Ann\u0027s desk",)"
            R"("platform":"linux"})");
  ASSERT_TRUE(sharedKeeper_->Current());
  // Without Remember the session lives in the keeper alone, and nothing is stored for the next
  // start.
  EXPECT_FALSE(sharedKeeper_->Current()->Remember);
  EXPECT_FALSE(Remembered());
  EXPECT_FALSE(Logged("ab12 - cd34"));
}

TEST_F(SignInFlowTest, AnAccountWithoutASecondFactorStopsAtEnrol) {
  ChallengeAnswer(true);
  SignInFlow flow = Flow();
  EXPECT_EQ(flow.EnrolChallenge(), "");
  Finish(flow.SubmitPasswordAsync("ann@example.com", "pw", true, {}));
  EXPECT_EQ(flow.Step(), SignInStep::Enrol);
  EXPECT_EQ(flow.EnrolChallenge(), "ch-1");
  EXPECT_EQ(flow.Username(), "ann@example.com");
  // UseApp leaves the Enrol step but keeps the challenge. EnrolChallenge is therefore tied to the
  // step: it gives "ch-1" at Enrol and an empty string before and after it.
  flow.UseApp();
  EXPECT_EQ(flow.EnrolChallenge(), "");
  EXPECT_EQ(flow.Challenge(), "ch-1");
}

TEST_F(SignInFlowTest, AKeychainThatWontSaveIsTheDoneStepsMessage) {
  // A regular file where the settings folder belongs: the remembered sign-in can't be written.
  std::ofstream(settings_) << "in the way";
  Json(kSecondFactor, 200, LoginJson("access-1", kNow + 3600));
  SignInFlow flow = Flow();
  ChallengeAnswer();
  Finish(flow.SubmitPasswordAsync("ann@example.com", "pw", true, {}));
  Finish(flow.SubmitCodeAsync("123456", {}));
  EXPECT_EQ(flow.Step(), SignInStep::Done);
  // rfind with position 0 can match only at the start, so this is a prefix test. The errno value
  // is left open.
  EXPECT_EQ(flow.Message().rfind("The sign-in couldn't be remembered (errno ", 0), 0u) << flow.Message();
  // Failing to save doesn't undo the sign-in: the session is current and the step is Done, with
  // the problem given as a message.
  ASSERT_TRUE(sharedKeeper_->Current());
}

// A row has at most one of the two texts. With both empty the input passes the checks and one
// request goes out.
struct InputCase {
  const char* Email;
  const char* Password;
  const char* Message;         // empty: the request is sent
  const char* AddressMessage;
};

TEST_F(SignInFlowTest, PasswordInputChecksSendNothing) {
  const InputCase cases[] = {
      {"", "pw", "Enter your email address and password.", ""},
      {" \t ", "pw", "Enter your email address and password.", ""},
      {"ann@example.com", "", "Enter your email address and password.", ""},
      {"ann", "pw", "", kAddress},
      {"ann@example.com", "   ", "", ""},  // a password of blanks is a password
  };
  ChallengeAnswer();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Email) + "/" + c.Password);
    SignInFlow flow = Flow();
    SignInForm form(flow);
    form.Username = c.Email;
    form.Password = c.Password;
    // The server keeps counting across rows, so each row measures from its own start. Only the
    // last row sends, which makes its expected count before + 1.
    const std::size_t before = server_->Requests().size();
    Finish(form.ContinueAsync({}));
    const bool sent = std::string(c.Message).empty() && std::string(c.AddressMessage).empty();
    EXPECT_EQ(server_->Requests().size(), before + (sent ? 1 : 0));
    EXPECT_EQ(flow.Message(), c.Message);
    EXPECT_EQ(flow.AddressMessage(), c.AddressMessage);
    EXPECT_EQ(flow.Step(), sent ? SignInStep::Code : SignInStep::Password);
    EXPECT_EQ(form.Password, sent ? "" : c.Password);  // kept as typed when nothing was sent
  }
}

TEST_F(SignInFlowTest, CodeInputChecksSendNothing) {
  // A space or a hyphen would be dropped, but a tab or an underscore is refused. The fifth literal
  // is split because a hex escape takes in all hex digits that follow it, so "23456" would
  // otherwise become part of \x91. Its first character isn't an ASCII digit, so it doesn't count
  // as one.
  const char* refused[] = {"12345", "12345a", "123\t456", "1234567", "\xEF\xBC\x91" "23456", "12_3456", ""};
  SignInFlow flow = Flow();
  ToCode(flow);
  const std::size_t before = server_->Requests().size();
  for (const char* code : refused) {
    SCOPED_TRACE(code);
    Finish(flow.SubmitCodeAsync(code, {}));
    EXPECT_EQ(flow.Step(), SignInStep::Code);
    EXPECT_EQ(flow.Message(), "Enter the 6 digits your authenticator app shows.");
  }
  flow.UseRecoveryCode();
  // Trimming leaves nothing of this input, so it is treated like an empty field.
  Finish(flow.SubmitRecoveryCodeAsync(" \t", {}));
  EXPECT_EQ(flow.Message(), "Enter one of your recovery codes.");
  EXPECT_EQ(server_->Requests().size(), before);
}

// One row is one refusal at one of the two requests, with the step and text it must lead to. Some
// rows expect an empty message because the step itself tells the user what happened, such as
// Expired or Locked.
struct RefusalCase {
  const char* Name;
  SignInStep At;  // Password or Code
  ScriptedAnswer Answer;
  SignInStep Step;
  const char* Message;
  bool WebsiteLink = false;
};

TEST_F(SignInFlowTest, RefusalsGiveTheirStepsAndTexts) {
  using S = SignInStep;
  // The server's word picks the step and the text. Its detail is shown for a pending deletion and
  // for wrong credentials, but not for a disabled account. The status matters too: invalid_code
  // with 401 is a wrong code, while the same word with 400 gets the general refusal text.
  const RefusalCase cases[] = {
      {"unreadable", S::Password, ScriptedAnswer::Json(200, "[]"), S::Password, "The server's answer couldn't be read."},
      {"no word", S::Code, ScriptedAnswer::Json(500, "{}"), S::Code, "The server answered 500. Try again later."},
      {"deletion pending", S::Password, Refused(403, "account_deletion_pending", "Keep it on the web by May."),
       S::Password, "Keep it on the web by May.", true},
      {"deletion pending at code", S::Code, Refused(403, "account_deletion_pending"), S::Password,
       "This account is being deleted. Sign in on the website to keep it.", true},
      {"challenge invalid", S::Code, Refused(400, "challenge_invalid"), S::Expired, ""},
      {"rate limited", S::Password, Refused(429, "rate_limited"), S::Locked, ""},
      {"rate limited at code", S::Code, Refused(429, "rate_limited"), S::Locked, ""},
      {"disabled", S::Code, Refused(403, "account_disabled", "ignored"), S::Password, "This account is disabled."},
      {"credentials with detail", S::Password, Refused(401, "invalid_credentials", "Wrong password, 2 tries left."),
       S::Password, "Wrong password, 2 tries left."},
      {"credentials", S::Password, Refused(401, "invalid_credentials"), S::Password,
       "That email address and password don't match an account."},
      {"use email", S::Password, Refused(400, "use_email"), S::Password, ""},
      {"busy", S::Code, Refused(503, "busy"), S::Code, "The server can't sign you in right now. Try again in a minute."},
      {"other word", S::Password, Refused(418, "teapot"), S::Password, "The server refused (teapot)."},
      {"wrong code", S::Code, Refused(401, "invalid_code"), S::Code, kWrongCode},
      {"wrong code, other status", S::Code, Refused(400, "invalid_code"), S::Code, "The server refused (invalid_code)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    SignInFlow flow = Flow();
    // ToCode scripts an accepted password, so it has to come before the row's own answer. The
    // table depends on the latest answer for a path being the one served: a password path refused
    // in one row is accepted again in the next code row.
    if (c.At == S::Code) ToCode(flow);
    Answer("POST", c.At == S::Code ? kSecondFactor : kPassword, c.Answer);
    const base::Job job = c.At == S::Code ? flow.SubmitCodeAsync("123456", {})
                                          : flow.SubmitPasswordAsync("ann@example.com", "pw", false, {});
    Finish(job);
    EXPECT_EQ(flow.Step(), c.Step);
    EXPECT_EQ(flow.Message(), c.Message);
    EXPECT_EQ(flow.AddressMessage(), std::string(c.Name) == "use email" ? kAddress : "");
    EXPECT_EQ(flow.ShowsWebsiteLink(), c.WebsiteLink);
    EXPECT_FALSE(sharedKeeper_->Current());
    flow.StartAgain();
    EXPECT_FALSE(flow.ShowsWebsiteLink());  // the next show moves the (cleared) pending link in
  }
}

TEST_F(SignInFlowTest, AWrongRecoveryCodeSaysEachWorksOnceEvenInsideTheResetWindow) {
  SignInFlow flow = Flow();
  // An open reset window changes the text for a wrong authenticator code. A recovery code has
  // nothing to do with the authenticator's next code, so it must keep its own text.
  flow.AfterReset(true);
  ToCode(flow);
  flow.UseRecoveryCode();
  Answer("POST", kSecondFactor, Refused(401, "invalid_code"));
  Finish(flow.SubmitRecoveryCodeAsync("ab12-cd34", {}));
  EXPECT_EQ(flow.Step(), SignInStep::RecoveryCode);
  EXPECT_EQ(flow.Message(), kWrongRecovery);
}

TEST_F(SignInFlowTest, ADoubleSubmitSendsOneRequestAndStepChangesWait) {
  SignInFlow flow = Flow();
  SignInForm form(flow);
  ChallengeAnswer();
  const base::Job first = flow.SubmitPasswordAsync("ann@example.com", "pw", false, {});
  const base::Job second = flow.SubmitPasswordAsync("ann@example.com", "pw", false, {});
  // While busy, a submit returns a job that is already finished and sends nothing, so the caller
  // can wait on it like any other.
  EXPECT_TRUE(second.Done());
  form.Username = "ann@example.com";
  form.Password = "pw";
  EXPECT_TRUE(form.ContinueAsync({}).Done());
  EXPECT_EQ(form.Password, "pw");  // nothing went out, so the field keeps it
  // These three calls are ignored while the request is out. AfterReset must not even start its
  // timer, or a window would be open that the flow never entered.
  flow.UseRecoveryCode();
  flow.StartAgain();
  flow.AfterReset(true);
  EXPECT_EQ(resetClock_->Started(), 0u);
  EXPECT_EQ(flow.Step(), SignInStep::Password);
  Finish(first);
  EXPECT_EQ(flow.Step(), SignInStep::Code);
  EXPECT_EQ(server_->Requests().size(), 1u);
}

TEST_F(SignInFlowTest, ACancelledRequestLiftsBusyAndSaysSo) {
  // Atomic because the fault handler may be called from a thread other than the test's.
  std::atomic<int> faults{0};
  base::SetFaultHandler([&](std::string_view, std::exception_ptr) { ++faults; });
  SignInFlow flow = Flow();
  SignInForm form(flow);
  ToCode(flow);
  ScriptedAnswer stalled = ScriptedAnswer::Json(200, "{}");
  // The server takes the request but holds back its answer, so the cancellation is certain to hit
  // a request in flight.
  stalled.StallBeforeHead = tests::TestHttpsServer::kForever;
  Answer("POST", kSecondFactor, stalled);

  std::stop_source stop;
  // Created after ToCode, so the changes of the password request aren't counted.
  Counter changes(form.Changed);
  const base::Job job = flow.SubmitCodeAsync("123456", stop.get_token());
  // Two, because the password request made by ToCode is the first one.
  ASSERT_TRUE(server_->WaitForRequests(2));
  stop.request_stop();
  // Drain tells only that the job ended. How it ended is read through Wait, which rethrows the
  // cancellation.
  ASSERT_TRUE(Drain(job));
  EXPECT_THROW(job.Wait(), base::Cancelled);
  EXPECT_FALSE(flow.Busy());
  EXPECT_EQ(changes.Count, 2);  // busy, then not busy
  EXPECT_EQ(flow.Step(), SignInStep::Code);
  EXPECT_EQ(flow.Message(), "");
  EXPECT_EQ(faults.load(), 0);  // a cancellation is no fault
  // The handler refers to the local counter, so it is taken out before the counter goes out of
  // scope.
  base::SetFaultHandler({});
}

TEST_F(SignInFlowTest, TheResetNoteSwitchesWhenTheWindowCloses) {
  SignInFlow flow = Flow();
  Counter changes(flow.Changed);
  flow.AfterReset(true);
  EXPECT_EQ(flow.Step(), SignInStep::Password);
  EXPECT_EQ(flow.Note(), kLongResetNote);
  ASSERT_EQ(resetClock_->Started(), 1u);
  EXPECT_EQ(resetClock_->Delay(0), std::chrono::seconds(90));
  EXPECT_EQ(changes.Count, 1);

  // One nanosecond short of the limit the window is still open; at exactly 90 seconds it is
  // closed. The pending work is run here too, to show that nothing was posted early.
  resetClock_->Advance(std::chrono::seconds(90) - std::chrono::nanoseconds(1));
  invoker_->RunPending();
  EXPECT_EQ(flow.Note(), kLongResetNote);
  EXPECT_EQ(changes.Count, 1);

  resetClock_->Advance(std::chrono::nanoseconds(1));
  EXPECT_EQ(changes.Count, 1);  // the timer posts; Changed comes on the UI thread
  invoker_->RunPending();
  EXPECT_EQ(changes.Count, 2);
  EXPECT_EQ(flow.Note(), kShortResetNote);
}

TEST_F(SignInFlowTest, AResetThatDidNotUseTheCodeHasNoWindow) {
  SignInFlow flow = Flow();
  flow.AfterReset(false);
  EXPECT_EQ(flow.Note(), kShortResetNote);
  // With no window there is no later moment at which the note would change, so no timer is needed.
  EXPECT_EQ(resetClock_->Started(), 0u);
  EXPECT_FALSE(flow.ResetAt());
}

TEST_F(SignInFlowTest, ATimerOfAnEndedWindowRaisesNothing) {
  SignInFlow flow = Flow();
  flow.AfterReset(true);
  flow.AfterReset(true);  // a second reset ends the first window
  // Timers are numbered in the order they were started: 0 belongs to the first window, 1 to the
  // second.
  ASSERT_EQ(resetClock_->Started(), 2u);
  EXPECT_TRUE(resetClock_->Disposed(0));
  EXPECT_FALSE(resetClock_->Disposed(1));

  Counter changes(flow.Changed);
  resetClock_->Fire(0);  // fired just as it was disposed
  invoker_->RunPending();
  EXPECT_EQ(changes.Count, 0);

  // ForgetReset raises Changed itself, once, as the note disappears. The late firing of timer 1
  // must not add a second change.
  flow.ForgetReset();
  EXPECT_TRUE(resetClock_->Disposed(1));
  EXPECT_EQ(changes.Count, 1);
  resetClock_->Fire(1);
  invoker_->RunPending();
  EXPECT_EQ(changes.Count, 1);
  EXPECT_EQ(flow.Note(), "");
}

TEST_F(SignInFlowTest, StartAgainKeepsTheWindowAndASignInEndsIt) {
  SignInFlow flow = Flow();
  flow.AfterReset(true);
  ToCode(flow);
  // Inside the window the code step has its own note, because the code used for the reset won't
  // work a second time.
  EXPECT_EQ(flow.Note(), "Your password reset used the code your authenticator showed then: enter its next code.");
  Answer("POST", kSecondFactor, Refused(401, "invalid_code"));
  Finish(flow.SubmitCodeAsync("123456", {}));
  EXPECT_EQ(flow.Message(),
            "That code didn't work. If the reset used it, wait for your authenticator's next code and try that.");

  // Going back to the password isn't the end of the window: the timer keeps running and the long
  // note is shown again. Only the completed sign-in further down disposes of the timer and clears
  // ResetAt.
  flow.StartAgain();
  EXPECT_EQ(flow.Note(), kLongResetNote);
  EXPECT_FALSE(resetClock_->Disposed(0));

  ToCode(flow);
  // Scripted after ToCode, to replace the refusal that is still set for this path.
  Json(kSecondFactor, 200, LoginJson("access-1", kNow + 3600));
  Finish(flow.SubmitCodeAsync("654321", {}));
  EXPECT_EQ(flow.Step(), SignInStep::Done);
  EXPECT_TRUE(resetClock_->Disposed(0));
  EXPECT_FALSE(flow.ResetAt());
  flow.StartAgain();
  EXPECT_EQ(flow.Note(), "");
}

TEST_F(SignInFlowTest, ACodeUsedElsewhereAsksForTheNextOneFor90Seconds) {
  SignInFlow flow = Flow();
  ToCode(flow);
  flow.SetCodeUsedAt(resetClock_->Now());
  EXPECT_EQ(flow.Note(), "If your authenticator still shows the code you just used, wait for its next one.");
  Answer("POST", kSecondFactor, Refused(401, "invalid_code"));
  Finish(flow.SubmitCodeAsync("123456", {}));
  EXPECT_EQ(flow.Message(),
            "That code didn't work. If you just used it, wait for your authenticator's next code and try that.");

  // Nothing pending is run after the advance, yet the note is gone: it is worked out from the
  // clock when it is read. The message for a wrong code follows the same window and falls back to
  // the plain text.
  resetClock_->Advance(std::chrono::seconds(90));
  EXPECT_EQ(flow.Note(), "");
  Finish(flow.SubmitCodeAsync("123456", {}));
  EXPECT_EQ(flow.Message(), kWrongCode);

  // An instant one second ahead has an age of -1 s. The window takes ages from 0 up to, but not
  // including, 90 s, so a time in the future doesn't count as just used.
  flow.SetCodeUsedAt(resetClock_->Now() + std::chrono::seconds(1));  // not yet: outside the window
  EXPECT_EQ(flow.Note(), "");
  // Set again so that ForgetReset has something to clear. It drops the time of the used code as
  // well as the reset.
  flow.SetCodeUsedAt(resetClock_->Now());
  Counter changes(flow.Changed);
  flow.ForgetReset();
  EXPECT_FALSE(flow.CodeUsedAt());
  EXPECT_EQ(changes.Count, 1);
}

TEST_F(SignInFlowTest, TheFormFocusesAndClearsItsCodesByStep) {
  SignInFlow flow = Flow();
  SignInForm form(flow);
  EXPECT_EQ(form.Focus(), 1);
  ToCode(flow);
  // Both fields are filled before the step changes, to tell a move between the two code steps,
  // which keeps them, from leaving those steps, which clears them.
  form.Code = "123";
  form.RecoveryCode = "rc";
  flow.UseRecoveryCode();
  EXPECT_EQ(form.Code, "123");  // the code steps keep both
  Answer("POST", kSecondFactor, Refused(400, "challenge_invalid"));
  Finish(flow.SubmitRecoveryCodeAsync("rc", {}));
  EXPECT_EQ(flow.Step(), SignInStep::Expired);
  EXPECT_EQ(form.Focus(), 0);
  EXPECT_EQ(form.Code, "");
  EXPECT_EQ(form.RecoveryCode, "");
}

TEST_F(SignInFlowTest, AnAnswerForAGoneFlowLandsNowhere) {
  ChallengeAnswer();
  // Declared outside the block so that the job outlives the flow.
  base::Job job;
  {
    SignInFlow flow = Flow();
    job = flow.SubmitPasswordAsync("ann@example.com", "pw", false, {});
  }
  // The answer is handled after the flow was destroyed. The continuation has to notice this and
  // leave the flow's members alone.
  Finish(job);
  EXPECT_EQ(server_->Requests().size(), 1u);
}

}  // namespace
}  // namespace velkorand::launcher::core::account
