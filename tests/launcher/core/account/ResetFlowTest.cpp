// The password reset flow and its form against the scriptable HTTPS server, with the test's thread
// playing the UI thread, and the hand-over of a finished reset to the sign-in.
#include "launcher/core/account/ResetFlow.h"

#include <atomic>

#include "launcher/core/account/ResetForm.h"
#include "launcher/core/account/SignInFlow.h"
#include "launcher/core/base/Cancelled.h"
#include "launcher/core/base/Faults.h"
#include "tests/launcher/core/account/AccountFlowFixture.h"

namespace velkorand::launcher::core::account {
namespace {

using tests::ScriptedAnswer;
using R = ResetStep;

constexpr const char* kRequest = "/api/v1/account/reset/request";
constexpr const char* kConfirm = "/api/v1/account/reset/confirm";

class ResetFlowTest : public AccountFlowFixture {
 protected:
  // The new flow is built straight into the caller's variable. Tests declare it before the form
  // that works on it, so it outlives that form.
  ResetFlow Flow() { return ResetFlow(Client(), invoker_); }

  // Fills the form through to the factor step.
  void ToFactor(ResetFlow& flow, ResetForm& form, bool byRecovery = false) {
    // Only the address request is scripted here, because the code and password steps are checked
    // locally. The fatal assertions below return from this helper alone, so the calling test
    // carries on after one fails.
    Json(kRequest, 204, "");
    // The blanks around the address are deliberate: the flow and the request body must hold it
    // trimmed, while the form keeps it as typed.
    form.Email = " ann@example.com ";
    Finish(flow.RequestAsync(form.Email, {}));
    ASSERT_EQ(flow.Step(), R::Code);
    // Typed in two groups, this must reach the server as "12345678".
    form.Code = "1234 5678";
    form.Next();
    ASSERT_EQ(flow.Step(), R::NewPassword);
    form.Password = form.PasswordAgain = "new horse";
    form.NextToFactor();
    ASSERT_EQ(flow.Step(), R::Factor);
    // The choice of factor is made on the factor step itself, so the flow has to get there first.
    if (byRecovery) form.UseRecoveryCode();
  }
};

TEST_F(ResetFlowTest, AResetByAuthenticatorCodeSendsEverythingInOneConfirmation) {
  Json(kConfirm, 204, "");
  ResetFlow flow = Flow();
  ResetForm form(flow);
  // The focus number follows the step: 1 at the address, 4 at the authenticator code, 5 at the
  // recovery code and 0 when the reset is done.
  EXPECT_EQ(form.Focus(), 1);
  ToFactor(flow, form);
  EXPECT_EQ(flow.Email(), "ann@example.com");
  EXPECT_EQ(form.Focus(), 4);
  form.TotpCode = "123-456";
  // Both factor fields are filled while the authenticator is the chosen one. The body compared
  // below has no recovery_code member, so the unused field must stay out of the request.
  form.RecoveryCode = "not sent";
  Finish(form.ConfirmAsync({}));
  EXPECT_EQ(flow.Step(), R::Done);
  EXPECT_EQ(flow.Message(), "");
  EXPECT_TRUE(flow.UsedApp());
  EXPECT_EQ(form.Focus(), 0);
  EXPECT_EQ(form.Password, "");
  EXPECT_EQ(form.TotpCode, "");
  EXPECT_EQ(form.Email, " ann@example.com ");  // the address stays

  // Two paths for four steps: moving past the emailed code and the new password asks the server
  // nothing.
  EXPECT_EQ(Paths(), (std::vector<std::string>{kRequest, kConfirm}));
  const auto requests = server_->Requests();
  EXPECT_EQ(requests[0].Body, R"({"email":"ann@example.com"})");
  // The body is compared as text, so the order of its members counts too. "123-456" goes out as
  // "123456", and the password goes out as typed, with its blank.
  EXPECT_EQ(requests[1].Body,
            R"({"email":"ann@example.com","code":"12345678","totp_code":"123456","new_password":"new horse"})");
  for (const char* secret : {"new horse", "12345678", "123456"}) EXPECT_FALSE(Logged(secret)) << secret;
}

TEST_F(ResetFlowTest, ARecoveryCodeKeepsItsInnerHyphensAndBlanks) {
  // A 200 answer with an empty JSON object finishes the reset just as a 204 does. A 200 with an
  // empty body is refused as unreadable in the refusal cases further down.
  Json(kConfirm, 200, "{}");
  ResetFlow flow = Flow();
  ResetForm form(flow);
  ToFactor(flow, form, true);
  EXPECT_TRUE(flow.UsesRecovery());
  EXPECT_EQ(form.Focus(), 5);
  form.TotpCode = "123456";
  // Only the outer blanks go: "  ab12 - cd34 " is sent as "ab12 - cd34". This differs from the
  // emailed code, whose inner blank is removed.
  form.RecoveryCode = "  ab12 - cd34 ";
  Finish(form.ConfirmAsync({}));
  EXPECT_EQ(flow.Step(), R::Done);
  EXPECT_FALSE(flow.UsedApp());
  EXPECT_EQ(server_->Requests().back().Body,
            R"({"email":"ann@example.com","code":"12345678","recovery_code":"ab12 - cd34","new_password":"new horse"})");
}

TEST_F(ResetFlowTest, TheAuthenticatorsUseReachesTheSignInAfterLeaving) {
  Json(kConfirm, 204, "");
  ResetFlow flow = Flow();
  ResetForm form(flow);
  ToFactor(flow, form);
  form.TotpCode = "123456";
  Finish(form.ConfirmAsync({}));
  ASSERT_EQ(flow.Step(), R::Done);

  SignInFlow signIn(Client(), SharedKeeper(), device_, invoker_, resetClock_);
  // Leaving clears the flow, and UsedApp() is false right afterwards. The fact that the
  // authenticator was used therefore has to travel in what Leave() returns, not be read from the
  // flow later.
  signIn.AfterReset(form.Leave());
  EXPECT_EQ(flow.Step(), R::Email);
  EXPECT_FALSE(flow.UsedApp());
  EXPECT_EQ(form.Email, "");
  EXPECT_EQ(signIn.Note(),
            "Your password is changed and every device was signed out. Sign in with the new password. The reset used "
            "your authenticator's code: wait for its next one.");
  // The note asks the user to wait for the next code, and the shared clock must have been started
  // once for that wait.
  EXPECT_EQ(resetClock_->Started(), 1u);
}

TEST_F(ResetFlowTest, LocalChecksSendNothing) {
  struct Case {
    const char* Code;
    const char* Password;
    const char* Again;
    bool ByRecovery;
    // This is the single factor argument of ConfirmAsync, taken as an authenticator code or as a
    // recovery code depending on ByRecovery.
    const char* Factor;
    R Step;
    const char* Message;
  };
  // An empty field is reported before a mismatch, so "" against "pw" asks for the password twice.
  // Passwords are compared untrimmed, so "pw" and "pw " differ. "12345\t6" holds six digits, yet
  // its tab gets it refused.
  const Case cases[] = {
      {"1234567", "pw", "pw", false, "123456", R::Code, "Enter the 8 digits from the email."},
      {"12345678", "", "pw", false, "123456", R::NewPassword, "Enter the new password twice."},
      {"12345678", "pw", "", false, "123456", R::NewPassword, "Enter the new password twice."},
      {"12345678", "pw", "pw ", false, "123456", R::NewPassword, "The two passwords don't match."},
      {"12345678", "pw", "pw", false, "12345\t6", R::Factor, "Enter the 6 digits your authenticator app shows."},
      {"12345678", "pw", "pw", true, " \t ", R::Factor, "Enter one of your recovery codes."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Message);
    ResetFlow flow = Flow();
    ResetForm form(flow);
    // The form first passes every step with good values. The flow is then called directly with the
    // bad ones, which shows that the confirmation repeats the earlier checks and returns to the
    // step at fault.
    ToFactor(flow, form, c.ByRecovery);
    // Counted after the form is filled, since getting to the factor step has already sent the
    // address request.
    const std::size_t before = server_->Requests().size();
    Finish(flow.ConfirmAsync(c.Code, c.Password, c.Again, c.Factor, {}));
    EXPECT_EQ(server_->Requests().size(), before);
    EXPECT_EQ(flow.Step(), c.Step);
    EXPECT_EQ(flow.Message(), c.Message);
  }

  ResetFlow flow = Flow();
  ResetForm form(flow);
  Finish(flow.RequestAsync(" \t", {}));
  EXPECT_EQ(flow.Message(), "Enter your account's email address.");
  EXPECT_EQ(flow.Step(), R::Email);
  ToFactor(flow, form);
  // Two steps back lead from the factor over the new password to the emailed code.
  flow.Back();
  flow.Back();
  form.Code = "1234567";
  form.Next();
  EXPECT_EQ(flow.Step(), R::Code);
  EXPECT_EQ(flow.Message(), "Enter the 8 digits from the email.");
  form.Code = "12345678";
  form.Next();
  form.Password = "a";
  form.PasswordAgain = "b";
  form.NextToFactor();
  EXPECT_EQ(flow.Step(), R::NewPassword);
  EXPECT_EQ(flow.Message(), "The two passwords don't match.");
  // The second field still holds "b", so this is also a mismatch, but the empty field is reported
  // first.
  form.Password = "";
  form.NextToFactor();
  EXPECT_EQ(flow.Message(), "Enter the new password twice.");
}

TEST_F(ResetFlowTest, GoingBackKeepsTheFactorUntilTheAddress) {
  ResetFlow flow = Flow();
  ResetForm form(flow);
  ToFactor(flow, form, true);
  flow.Back();
  EXPECT_EQ(flow.Step(), R::NewPassword);
  // The form still holds both passwords, so the step forward passes without typing them again.
  form.NextToFactor();
  EXPECT_TRUE(flow.UsesRecovery());
  flow.Back();
  flow.Back();
  EXPECT_EQ(flow.Step(), R::Code);
  EXPECT_TRUE(flow.UsesRecovery());
  // Only this last step, from the code to the address, drops the choice of the recovery code.
  flow.Back();
  EXPECT_EQ(flow.Step(), R::Email);
  EXPECT_FALSE(flow.UsesRecovery());
}

TEST_F(ResetFlowTest, ConfirmationRefusalsGiveTheirStepsAndTexts) {
  struct Case {
    ScriptedAnswer Answer;
    bool ByRecovery;
    R Step;
    const char* Message;
    bool Rejected = false;
  };
  // Status and error code decide together. With "invalid_code", 400 blames the emailed code, 401
  // the factor and 403 neither. "password_rejected" goes back to the password step only with 400;
  // with 422 the text is the same but the step stays. Text sent by the server, such as "Too
  // short.", replaces the default wording.
  const Case cases[] = {
      {ScriptedAnswer::Json(200, ""), false, R::Factor, "The server's answer couldn't be read."},
      {Refused(400, "invalid_code"), false, R::Code,
       "That emailed code isn't right, or has expired. Check the email, or send a new code."},
      {Refused(401, "invalid_code"), false, R::Factor,
       "That authenticator code didn't work. Wait for the next one and try again."},
      {Refused(401, "invalid_code"), true, R::Factor, "That recovery code didn't work. Each one works once."},
      {Refused(403, "invalid_code"), false, R::Factor, "The server refused (invalid_code)."},
      {Refused(400, "password_rejected", "Too short."), false, R::NewPassword, "Too short.", true},
      {Refused(400, "password_rejected"), false, R::NewPassword, "That password can't be used. Choose another.", true},
      {Refused(422, "password_rejected"), false, R::Factor, "That password can't be used. Choose another."},
      {Refused(429, "rate_limited"), false, R::Factor,
       "Too many tries. Try again later; a locked account unlocks at the end of the hour."},
      {Refused(403, "account_disabled"), true, R::Factor, "This account is disabled, so its password can't be reset."},
      {Refused(503, "busy"), false, R::Factor, "The server is busy. Try again in a moment."},
      {Refused(400, "email_capped"), false, R::Factor, "Currently unavailable, please try again later"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Message);
    ResetFlow flow = Flow();
    ResetForm form(flow);
    ToFactor(flow, form, c.ByRecovery);
    // Both factors are filled, so whichever one the case uses passes the local check and the
    // request reaches the scripted refusal.
    form.TotpCode = "123456";
    form.RecoveryCode = "ab12-cd34";
    Answer("POST", kConfirm, c.Answer);
    Finish(form.ConfirmAsync({}));
    EXPECT_EQ(flow.Step(), c.Step);
    EXPECT_EQ(flow.Message(), c.Message);
    EXPECT_EQ(flow.PasswordRejected(), c.Rejected);
    EXPECT_FALSE(flow.UsedApp());
    // A refused new password must be typed again; after any other refusal the fields stay as typed.
    EXPECT_EQ(form.Password, c.Rejected ? "" : "new horse");
    EXPECT_EQ(form.PasswordAgain, c.Rejected ? "" : "new horse");
    // The emailed code stays in its field even when it is the one refused.
    EXPECT_EQ(form.Code, "1234 5678");
  }
}

TEST_F(ResetFlowTest, AddressRequestRefusals) {
  const std::pair<ScriptedAnswer, const char*> cases[] = {
      {Refused(429, "rate_limited"), "Too many codes asked for. Try again later."},
      {Refused(503, "email_rate_limited"), "Currently unavailable, please try again later"},
      {Refused(400, "nope", "No such thing."), "No such thing."},
      {ScriptedAnswer::Json(200, ""), "The server's answer couldn't be read."},
  };
  for (const auto& [answer, message] : cases) {
    SCOPED_TRACE(message);
    ResetFlow flow = Flow();
    Answer("POST", kRequest, answer);
    Finish(flow.RequestAsync("ann@example.com", {}));
    EXPECT_EQ(flow.Step(), R::Email);
    EXPECT_EQ(flow.Message(), message);
    // The flow takes over an address only once the server has accepted the request, so a refused
    // one leaves it empty.
    EXPECT_EQ(flow.Email(), "");
  }
}

TEST_F(ResetFlowTest, ANewCodeLeavesANoticeUntilTheStepChangesOrARequestStarts) {
  ResetFlow flow = Flow();
  ResetForm form(flow);
  Json(kRequest, 204, "");
  Finish(flow.RequestAsync("ann@example.com", {}));
  // No address is passed: the flow sends the one it kept from the first request.
  Finish(flow.SendNewCodeAsync({}));
  EXPECT_EQ(flow.Step(), R::Code);
  EXPECT_EQ(flow.Note(), "If that address has an account, a new code is on its way.");
  EXPECT_EQ(server_->Requests().back().Body, R"({"email":"ann@example.com"})");
  // Three digits fail the local check, so the step doesn't change and the notice has to survive.
  form.Code = "123";
  form.Next();
  EXPECT_EQ(flow.Note(), "If that address has an account, a new code is on its way.");  // same step
  // The job is held unfinished here to show that the notice goes when the request starts, not when
  // its answer arrives.
  const base::Job again = flow.SendNewCodeAsync({});
  EXPECT_EQ(flow.Note(), "");
  Finish(again);
  form.Code = "12345678";
  form.Next();
  EXPECT_EQ(flow.Note(), "");

  Answer("POST", kRequest, Refused(429, "rate_limited"));
  // The valid code had moved the flow on to the new password, so it goes back before asking again.
  // A refused new code then leaves it on the code step.
  flow.Back();
  Finish(flow.SendNewCodeAsync({}));
  EXPECT_EQ(flow.Step(), R::Code);
  EXPECT_EQ(flow.Message(), "Too many codes asked for. Try again later.");
}

TEST_F(ResetFlowTest, ADoubleSubmitSendsOneRequestAndACancelLiftsBusy) {
  std::atomic<int> faults{0};
  base::SetFaultHandler([&](std::string_view, std::exception_ptr) { ++faults; });
  ResetFlow flow = Flow();
  ResetForm form(flow);
  ToFactor(flow, form);
  ScriptedAnswer stalled = ScriptedAnswer::Json(204, "");
  // The server takes the request but holds back its answer, so the confirmation stays under way
  // until the test cancels it.
  stalled.StallBeforeHead = tests::TestHttpsServer::kForever;
  Answer("POST", kConfirm, stalled);
  form.TotpCode = "123456";

  std::stop_source stop;
  // Attached after the form is filled, so that only changes from the confirmation onwards are
  // counted.
  Counter changes(form.Changed);
  const base::Job job = form.ConfirmAsync(stop.get_token());
  // While the first confirmation runs, a second gives back a job that is already done and sends
  // nothing.
  EXPECT_TRUE(form.ConfirmAsync({}).Done());
  // Going back and leaving are both ignored while busy, so the step and the typed address must be
  // unchanged.
  flow.Back();
  form.Leave();
  EXPECT_EQ(flow.Step(), R::Factor);
  EXPECT_EQ(form.Email, " ann@example.com ");
  // The address request was the first, so the second is the confirmation. Waiting for it makes the
  // cancel hit a request that has reached the server.
  ASSERT_TRUE(server_->WaitForRequests(2));
  stop.request_stop();
  ASSERT_TRUE(Drain(job));
  EXPECT_THROW(job.Wait(), base::Cancelled);
  EXPECT_FALSE(flow.Busy());
  // Two notifications cover everything from the submit to the cancel. One more, say from the
  // ignored second submit, would fail this.
  EXPECT_EQ(changes.Count, 2);
  EXPECT_EQ(flow.Step(), R::Factor);
  EXPECT_EQ(Paths(), (std::vector<std::string>{kRequest, kConfirm}));
  // A cancel ends the job with Cancelled but must not be reported as a fault.
  EXPECT_EQ(faults.load(), 0);
  base::SetFaultHandler({});
}

}  // namespace
}  // namespace velkorand::launcher::core::account
