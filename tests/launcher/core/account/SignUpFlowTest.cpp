// The sign-up flow and its form over its three journeys, against the scriptable HTTPS server and a
// real session keeper, with the test's thread playing the UI thread.
#include "launcher/core/account/SignUpFlow.h"

#include <atomic>
#include <span>

#include "launcher/core/account/SignUpForm.h"
#include "launcher/core/base/Cancelled.h"
#include "launcher/core/base/Faults.h"
#include "tests/launcher/core/account/AccountFlowFixture.h"

namespace velkorand::launcher::core::account {
namespace {

using tests::ScriptedAnswer;
using S = SignUpStep;

constexpr const char* kSignup = "/api/v1/account/signup";
constexpr const char* kVerify = "/api/v1/account/signup/verify-email";
constexpr const char* kResend = "/api/v1/account/signup/resend";
constexpr const char* kTotp = "/api/v1/account/signup/totp";
constexpr const char* kTotpConfirm = "/api/v1/account/signup/totp/confirm";
constexpr const char* kCodes = "/api/v1/account/signup/recovery-codes";
constexpr const char* kComplete = "/api/v1/account/signup/complete";
constexpr const char* kResume = "/api/v1/account/signup/resume";
constexpr const char* kResumeConfirm = "/api/v1/account/signup/resume/confirm";
// The enrolment code goes to the same path as a sign-in's second factor. The field names in the
// body tell the two apart.
constexpr const char* kSecondFactor = "/api/v1/auth/account/second-factor";
constexpr const char* kEnrolTotp = "/api/v1/auth/account/enrol/totp";
constexpr const char* kEnrolConfirm = "/api/v1/auth/account/enrol/totp/confirm";
constexpr const char* kEnrolCodes = "/api/v1/auth/account/enrol/recovery-codes";
constexpr const char* kEnrolComplete = "/api/v1/auth/account/enrol/complete";

constexpr const char* kSecret = "JBMRJ6EKCWZR0FQOGWITP2VPTILP1DCI";
constexpr const char* kUri = "otpauth://totp/Velkorand:ann?secret=JBMRJ6EKCWZR0FQOGWITP2VPTILP1DCI&issuer=Velkorand";
constexpr const char* kUnreadable = "The server's answer couldn't be read.";
constexpr const char* kWrongAppCode = "That code didn't work. Check your authenticator and try again.";

// Doubled braces are fmt's way to write a single literal one. The values are pasted in without
// JSON escaping, so they must not contain quotes or backslashes.
std::string SecretJson(const std::string& secret = kSecret, const std::string& uri = kUri) {
  return fmt::format(R"({{"secret":"{}","otpauth_uri":"{}"}})", secret, uri);
}
std::string CodesJson(const std::string& a, const std::string& b) {
  return fmt::format(R"({{"recovery_codes":["{}","{}"]}})", a, b);
}
class SignUpFlowTest : public AccountFlowFixture {
 protected:
  // The flow reads time through this function, which refers to the fixture, so the flow must not
  // outlive the test.
  SignUpFlow Flow() {
    return SignUpFlow(Client(), SharedKeeper(), device_, invoker_, [this] { return mono_.Now().time_since_epoch(); });
  }
  // Reads the same clock as the flow. Tests can therefore compare CodeUsedAt with it for equality
  // instead of allowing a margin.
  TokenLife::Duration Now() const { return mono_.Now().time_since_epoch(); }

  // Walks a new account to the e-mail code step.
  void ToEmailCode(SignUpFlow& flow, SignUpForm& form) {
    // Scripted before the form is driven, because the sign-up request goes out inside
    // CreateAccountAsync.
    Json(kSignup, 200, R"({"signup_token":"st-1"})");
    form.StartSignUp();
    form.Invite = " INV-1 ";
    form.Next();
    form.Username = " ann ";
    form.Email = "ann@example.com";
    form.NextToPassword();
    form.Password = form.PasswordAgain = "correct horse";
    Finish(form.CreateAccountAsync({}));
    ASSERT_EQ(flow.Step(), S::EmailCode);
  }
  void ToAuthenticator(SignUpFlow& flow, SignUpForm& form) {
    ToEmailCode(flow, form);
    // An empty 204 is enough to confirm the address; the full journey below answers 200 with an
    // empty object instead.
    Json(kVerify, 204, "");
    // Accepting the e-mail code makes the flow ask for the secret in the same job, so both answers
    // must be in place before the code is submitted.
    Json(kTotp, 200, SecretJson());
    Finish(flow.SubmitEmailCodeAsync("1234 5678", {}));
    ASSERT_EQ(flow.Step(), S::Authenticator);
  }
  void ToRecoveryCodes(SignUpFlow& flow, SignUpForm& form) {
    ToAuthenticator(flow, form);
    Json(kTotpConfirm, 200, CodesJson("aaaa-1111", "bbbb-2222"));
    // The code is accepted directly at the Authenticator step, without ScanDone, as long as a
    // secret has been received.
    Finish(flow.SubmitAuthenticatorCodeAsync("123456", {}));
    ASSERT_EQ(flow.Step(), S::RecoveryCodes);
  }
};

TEST_F(SignUpFlowTest, AFullSignUpFromInviteToDoneSignsInAndRemembers) {
  SignUpFlow flow = Flow();
  SignUpForm form(flow);
  Json(kSignup, 200, R"({"signup_token":"st-1"})");
  Json(kVerify, 200, "{}");
  Json(kTotp, 200, SecretJson());
  Json(kTotpConfirm, 200, CodesJson("aaaa-1111", "bbbb-2222"));
  Json(kComplete, 200, LoginJson("access-1", kNow + 3600, "refresh-1"));

  form.StartSignUp();
  EXPECT_EQ(form.Focus(), 1);
  form.Invite = " INV-1 ";
  form.Next();
  EXPECT_EQ(flow.Step(), S::Account);
  EXPECT_EQ(flow.Invite(), "INV-1");
  EXPECT_EQ(form.Focus(), 2);
  form.Username = " ann ";
  form.Email = " ann@example.com";
  form.NextToPassword();
  EXPECT_EQ(flow.Step(), S::Password);
  EXPECT_EQ(form.Focus(), 3);
  form.Password = form.PasswordAgain = "correct horse";
  const base::Job created = form.CreateAccountAsync({});
  // Both password fields are emptied as the request starts, not when it is answered, so the
  // password doesn't stay in the form while the server works.
  EXPECT_EQ(form.Password, "");
  EXPECT_EQ(form.PasswordAgain, "");
  Finish(created);
  EXPECT_EQ(flow.Step(), S::EmailCode);
  EXPECT_EQ(flow.Token(), "st-1");
  EXPECT_EQ(flow.Username(), "ann");
  EXPECT_EQ(flow.Email(), "ann@example.com");
  // An accepted sign-up has used the invite, so both the flow and the form let go of it.
  EXPECT_EQ(flow.Invite(), "");
  EXPECT_EQ(form.Invite, "");
  EXPECT_EQ(form.Focus(), 4);

  form.EmailCode = "1234-5678";
  Finish(flow.SubmitEmailCodeAsync(form.EmailCode, {}));
  EXPECT_EQ(flow.Step(), S::Authenticator);
  EXPECT_EQ(form.EmailCode, "");
  EXPECT_EQ(flow.Secret(), kSecret);
  EXPECT_EQ(SignUpFlow::Grouped(flow.Secret()), "JBSW Y3DP EHPK 3PXP JBSW Y3DP EHPK 3PXP");
  EXPECT_EQ(flow.OtpauthUri(), kUri);
  ASSERT_TRUE(flow.OtpauthCode());
  // Encode takes bytes, not characters. The local string keeps those bytes alive while the span
  // points at them.
  const std::string uri = kUri;
  // The modules are compared with a direct encoding of the URI, which shows that the picture holds
  // the whole URI and not just the secret.
  EXPECT_EQ(flow.OtpauthCode()->Modules(),
            QrCode::Encode(std::span(reinterpret_cast<const std::uint8_t*>(uri.data()), uri.size())).Modules());

  // Moves the step only. No request belongs to it, which is why the list of paths below has none
  // between the secret and its confirmation.
  flow.ScanDone();
  EXPECT_EQ(flow.Step(), S::AuthenticatorCode);
  EXPECT_EQ(flow.Secret(), kSecret);  // still there to look at while typing the code
  EXPECT_EQ(form.Focus(), 5);
  form.AuthenticatorCode = "123 456";
  Finish(flow.SubmitAuthenticatorCodeAsync(form.AuthenticatorCode, {}));
  EXPECT_EQ(flow.Step(), S::RecoveryCodes);
  // Once the code is confirmed the authenticator holds the secret, so the flow no longer keeps it.
  EXPECT_EQ(flow.Secret(), "");
  EXPECT_EQ(flow.RecoveryCodes(), (std::vector<std::string>{"aaaa-1111", "bbbb-2222"}));
  EXPECT_FALSE(flow.CodesReplaced());
  // The moment the code was accepted is recorded, so that a prompt soon afterwards can ask for the
  // authenticator's next code.
  EXPECT_EQ(flow.CodeUsedAt(), Now());

  EXPECT_TRUE(form.RevealCodes());
  form.Saved = true;
  Finish(form.FinishAsync({}));
  EXPECT_EQ(flow.Step(), S::Done);
  EXPECT_EQ(flow.Message(), "");
  // Done leaves no token, codes or names behind in the flow or the form.
  EXPECT_EQ(flow.Token(), "");
  EXPECT_TRUE(flow.RecoveryCodes().empty());
  EXPECT_EQ(form.Username, "");
  EXPECT_EQ(form.Email, "");

  // The order is part of the contract. The secret is fetched third without a call from the test,
  // as a consequence of the confirmed e-mail code.
  EXPECT_EQ(Paths(), (std::vector<std::string>{kSignup, kVerify, kTotp, kTotpConfirm, kComplete}));
  const auto requests = server_->Requests();
  EXPECT_EQ(requests[0].Body,
            R"({"invite":"INV-1","username":"ann","email":"ann@example.com","password":"correct horse"})");
  EXPECT_EQ(requests[1].Body, R"({"signup_token":"st-1","code":"12345678"})");
  EXPECT_EQ(requests[3].Body, R"({"signup_token":"st-1","code":"123456"})");
  // The test never sets Remember, so true is what a new sign-up starts with. Enrolment takes the
  // value from its caller instead.
  EXPECT_EQ(requests[4].Body,
            R"({"signup_token":"st-1","remember":true,"device_name":"Ann\u0027s desk","platform":"linux"})");
  ASSERT_TRUE(sharedKeeper_->Current());
  EXPECT_EQ(sharedKeeper_->Current()->Username, "ann");
  ASSERT_TRUE(Remembered());
  EXPECT_EQ(Remembered()->Username, "ann");
  // The codes are looked for as they are sent, without the separators that were typed. The sign-up
  // token is in the list too, since it stands for the unfinished account.
  for (const char* secret : {"correct horse", "12345678", "123456", kSecret, "aaaa-1111", "bbbb-2222", "st-1"}) {
    EXPECT_FALSE(Logged(secret)) << secret;
  }
}

TEST_F(SignUpFlowTest, EnrolmentRunsFromTheEnrolmentCodeToDone) {
  Json(kSecondFactor, 200, R"({"enrol_token":"et-1"})");
  Json(kEnrolTotp, 200, SecretJson());
  Json(kEnrolConfirm, 200, CodesJson("aaaa-1111", "bbbb-2222"));
  Json(kEnrolCodes, 200, CodesJson("cccc-3333", "dddd-4444"));
  Json(kEnrolComplete, 200, LoginJson("access-1", kNow + 3600));
  SignUpFlow flow = Flow();
  SignUpForm form(flow);

  // The challenge, name and Remember choice are handed over from the sign-in that stopped at
  // Enrol, so the user isn't asked for them again.
  form.StartEnrolment("ch-9", "ann@example.com", false);
  EXPECT_EQ(flow.Mode(), SignUpFlow::EnrolMode);
  EXPECT_EQ(flow.Step(), S::EnrolmentCode);
  EXPECT_EQ(flow.Challenge(), "ch-9");
  EXPECT_FALSE(form.Remember);
  EXPECT_EQ(form.Focus(), 8);
  // Trimmed at the ends only: the inner space reaches the server, as the first body below shows.
  Finish(flow.SubmitEnrolmentCodeAsync("  ENR 0001-X ", {}));
  EXPECT_EQ(flow.Step(), S::Authenticator);
  EXPECT_EQ(flow.Token(), "et-1");
  // The challenge has been traded for the enrolment token, which identifies the later requests.
  EXPECT_EQ(flow.Challenge(), "");

  flow.ScanDone();
  Finish(flow.SubmitAuthenticatorCodeAsync("654321", {}));
  ASSERT_EQ(flow.Step(), S::RecoveryCodes);
  form.RevealCodes();
  form.Saved = true;
  // Asks for a fresh set while one is already on show. The old codes are replaced, so ticks that
  // were given for them must not count for the new ones.
  Finish(flow.NewRecoveryCodesAsync({}));
  EXPECT_EQ(flow.RecoveryCodes(), (std::vector<std::string>{"cccc-3333", "dddd-4444"}));
  EXPECT_TRUE(flow.CodesReplaced());
  EXPECT_FALSE(form.Revealed);  // a new set must be revealed and saved again
  EXPECT_FALSE(form.Saved);
  form.RevealCodes();
  form.Saved = true;
  Finish(form.FinishAsync({}));
  EXPECT_EQ(flow.Step(), S::Done);

  EXPECT_EQ(Paths(), (std::vector<std::string>{kSecondFactor, kEnrolTotp, kEnrolConfirm, kEnrolCodes, kEnrolComplete}));
  const auto requests = server_->Requests();
  EXPECT_EQ(requests[0].Body, R"({"challenge":"ch-9","enrolment_code":"ENR 0001-X"})");
  EXPECT_EQ(requests[1].Body, R"({"enrol_token":"et-1"})");
  // Remember and the device details travel with the last request only, because that is the one
  // that creates the session.
  EXPECT_EQ(requests[4].Body,
            R"({"enrol_token":"et-1","remember":false,"device_name":"Ann\u0027s desk","platform":"linux"})");
  ASSERT_TRUE(sharedKeeper_->Current());
  EXPECT_EQ(sharedKeeper_->Current()->Username, "ann@example.com");
  EXPECT_FALSE(Remembered());
}

TEST_F(SignUpFlowTest, EnrolmentRefusalsEndAtExpiredOrSayTheCodeIsWrong) {
  // A wrong code can be corrected, so the step stays. An invalid challenge or a wrong enrolment
  // step can't be mended from here and ends at Expired. An empty token in a 200 answer counts as
  // unreadable, not as success.
  const std::tuple<ScriptedAnswer, S, const char*> cases[] = {
      {Refused(401, "invalid_code"), S::EnrolmentCode,
       "That enrolment code didn't work. Check it with whoever gave it to you."},
      {Refused(400, "challenge_invalid"), S::Expired, ""},
      {Refused(409, "enrol_step"), S::Expired, ""},
      {ScriptedAnswer::Json(200, R"({"enrol_token":""})"), S::EnrolmentCode, kUnreadable},
  };
  for (const auto& [answer, step, message] : cases) {
    SCOPED_TRACE(message);
    // A new flow for each row, because a row that ended at Expired couldn't submit a code again.
    SignUpFlow flow = Flow();
    flow.StartEnrolment("ch-9", "ann@example.com", true);
    Answer("POST", kSecondFactor, answer);
    Finish(flow.SubmitEnrolmentCodeAsync("ENR-1", {}));
    EXPECT_EQ(flow.Step(), step);
    EXPECT_EQ(flow.Message(), message);
  }
  SignUpFlow flow = Flow();
  flow.StartEnrolment("ch-9", "ann@example.com", true);
  Finish(flow.SubmitEnrolmentCodeAsync(" \t ", {}));
  EXPECT_EQ(flow.Message(), "Enter the enrolment code you were given.");
}

TEST_F(SignUpFlowTest, AResumeWithASignUpTokenGoesBackToTheEmailCode) {
  Json(kResume, 200, R"({"signup_token":"st-7"})");
  SignUpFlow flow = Flow();
  SignUpForm form(flow);
  form.StartResume();
  EXPECT_EQ(flow.Step(), S::Resume);
  EXPECT_EQ(form.Focus(), 6);
  form.Email = " ann@example.com ";
  form.Password = "correct horse";
  const base::Job job = form.ResumeAsync({});
  EXPECT_EQ(form.Password, "");
  Finish(job);
  // A token straight away means that no resume code is asked for: the sign-up goes back to waiting
  // for its e-mail code.
  EXPECT_EQ(flow.Step(), S::EmailCode);
  EXPECT_EQ(flow.Token(), "st-7");
  // Only the address was typed in a resume, so it serves as the name. It is also what the
  // "username" field of the request carries.
  EXPECT_EQ(flow.Username(), "ann@example.com");
  EXPECT_EQ(server_->Requests()[0].Body, R"({"username":"ann@example.com","password":"correct horse"})");
}

TEST_F(SignUpFlowTest, AResumeByEmailCodeContinuesAtTheAuthenticator) {
  Json(kResume, 200, R"({"resume_challenge":"rc-1","code":"email"})");
  // signup_step picks where to go on: 3 fetches a secret and shows the authenticator, 4 fetches
  // new recovery codes.
  Json(kResumeConfirm, 200, R"({"signup_token":"st-8","signup_step":3})");
  Json(kTotp, 200, SecretJson());
  SignUpFlow flow = Flow();
  SignUpForm form(flow);
  form.StartResume();
  Finish(flow.SubmitResumeAsync("ann@example.com", "pw", {}));
  ASSERT_EQ(flow.Step(), S::ResumeCode);
  EXPECT_EQ(flow.ResumeKind(), "email");
  EXPECT_EQ(form.Focus(), 7);
  // The kind of resume code sets its length. An e-mail code has 8 digits, so 6 are refused here
  // without a request; for an authenticator code it is the other way round.
  Finish(flow.SubmitResumeCodeAsync("123456", {}));
  EXPECT_EQ(flow.Message(), "Enter the 8 digits from the email.");
  Finish(flow.SubmitResumeCodeAsync("1234-5678", {}));
  EXPECT_EQ(flow.Step(), S::Authenticator);
  EXPECT_EQ(flow.Token(), "st-8");
  EXPECT_EQ(flow.Secret(), kSecret);
  // The code came from an e-mail, so it says nothing about the authenticator, and no time is
  // recorded.
  EXPECT_FALSE(flow.CodeUsedAt());
  EXPECT_EQ(server_->Requests()[1].Body, R"({"resume_challenge":"rc-1","code":"12345678"})");
  EXPECT_EQ(server_->Requests()[2].Body, R"({"signup_token":"st-8"})");
}

TEST_F(SignUpFlowTest, AResumeByAuthenticatorCodeContinuesAtNewRecoveryCodes) {
  Json(kResume, 200, R"({"resume_challenge":"rc-1","code":"totp"})");
  Json(kResumeConfirm, 200, R"({"signup_token":"st-8","signup_step":4})");
  Json(kCodes, 200, CodesJson("aaaa-1111", "bbbb-2222"));
  SignUpFlow flow = Flow();
  // Starts at the Resume step directly; the form isn't needed to drive the flow.
  flow.Restart(SignUpFlow::SignUpMode, S::Resume);
  Finish(flow.SubmitResumeAsync("ann@example.com", "pw", {}));
  Finish(flow.SubmitResumeCodeAsync("12345678", {}));
  EXPECT_EQ(flow.Message(), "Enter the 6 digits your authenticator app shows.");
  Finish(flow.SubmitResumeCodeAsync("123 456", {}));
  EXPECT_EQ(flow.Step(), S::RecoveryCodes);
  // The first set was given out before the sign-up was broken off. Resuming fetches another, so
  // the codes count as replaced although this flow has shown none before.
  EXPECT_TRUE(flow.CodesReplaced());
  EXPECT_EQ(flow.CodeUsedAt(), Now());
  EXPECT_EQ(flow.Token(), "st-8");
}

TEST_F(SignUpFlowTest, ResumeAnswersThatLackWhatIsNeededCantBeRead) {
  // A row with a null second answer fails at the resume request itself: an unknown kind of code,
  // an empty challenge, an empty token. The other two get as far as the resume code and fail on an
  // unknown step number or an empty token.
  const std::tuple<const char*, const char*, S> cases[] = {
      {R"({"resume_challenge":"rc-1","code":"sms"})", nullptr, S::Resume},
      {R"({"resume_challenge":"","code":"email"})", nullptr, S::Resume},
      {R"({"signup_token":""})", nullptr, S::Resume},
      {R"({"resume_challenge":"rc-1","code":"email"})", R"({"signup_token":"st-8","signup_step":5})", S::ResumeCode},
      {R"({"resume_challenge":"rc-1","code":"email"})", R"({"signup_token":"","signup_step":3})", S::ResumeCode},
  };
  for (const auto& [resume, confirm, step] : cases) {
    SCOPED_TRACE(resume);
    Json(kResume, 200, resume);
    SignUpFlow flow = Flow();
    flow.Restart(SignUpFlow::SignUpMode, S::Resume);
    Finish(flow.SubmitResumeAsync("ann@example.com", "pw", {}));
    if (confirm) {
      Json(kResumeConfirm, 200, confirm);
      Finish(flow.SubmitResumeCodeAsync("12345678", {}));
    }
    EXPECT_EQ(flow.Step(), step);
    EXPECT_EQ(flow.Message(), kUnreadable);
  }
}

TEST_F(SignUpFlowTest, AWrongResumeCodeSaysWhichCodeToTry) {
  // Scripted once for the whole test: the same refusal is served for each submit, in both rounds
  // of the loop.
  Answer("POST", kResumeConfirm, Refused(401, "invalid_code"));
  for (const char* kind : {"email", "totp"}) {
    SCOPED_TRACE(kind);
    Json(kResume, 200, fmt::format(R"({{"resume_challenge":"rc-1","code":"{}"}})", kind));
    SignUpFlow flow = Flow();
    flow.Restart(SignUpFlow::SignUpMode, S::Resume);
    Finish(flow.SubmitResumeAsync("ann@example.com", "pw", {}));
    const bool email = std::string(kind) == "email";
    Finish(flow.SubmitResumeCodeAsync(email ? "12345678" : "123456", {}));
    EXPECT_EQ(flow.Step(), S::ResumeCode);
    EXPECT_EQ(flow.Message(), email ? "That code didn't work. Check the email, or send a new code." : kWrongAppCode);
    // The rest concerns the authenticator's next code, which has no meaning for a code sent by
    // e-mail.
    if (email) continue;
    // 89 seconds back is still inside the window and 90 is outside, the same limit as in the
    // sign-in flow.
    flow.SetCodeUsedAt(Now() - std::chrono::seconds(89));
    EXPECT_TRUE(flow.ResumeWantsNextCode());
    Finish(flow.SubmitResumeCodeAsync("123456", {}));
    EXPECT_EQ(flow.Message(),
              "That code didn't work. If you just used it, wait for your authenticator's next code and try that.");
    flow.SetCodeUsedAt(Now() - std::chrono::seconds(90));
    EXPECT_FALSE(flow.ResumeWantsNextCode());
  }
}

struct RefusalCase {
  ScriptedAnswer Answer;
  // Where the user lands: at the step whose input has to be corrected, or at an end step such as
  // Expired, Invalid or Resumed.
  S Step;
  const char* Message;
};

TEST_F(SignUpFlowTest, RefusalsOfTheAccountRequestGiveTheirStepsAndTexts) {
  // The word from the server decides how far back to go. Trouble with the names leads to Account
  // and a bad invite to Invite, while a rejected password stays put. For password_rejected the
  // server's detail is shown when there is one, and a fixed text otherwise.
  const RefusalCase cases[] = {
      {ScriptedAnswer::Json(200, R"({"signup_token":""})"), S::Password, kUnreadable},
      {ScriptedAnswer::Json(502, ""), S::Password, "The server answered 502. Try again later."},
      {Refused(400, "use_email"), S::Password, ""},
      {Refused(409, "enrol_step"), S::Expired, ""},
      {Refused(409, "email_taken"), S::Account, "That email address already has an account."},
      {Refused(409, "signup_step"), S::Resume,
       "This sign-up is at another step. Sign in with its email address and password to carry on."},
      {Refused(400, "email_invalid"), S::Account, "That doesn't look like an email address."},
      {Refused(400, "invite_invalid"), S::Invite,
       "That invite code isn't valid. It may have expired or been used already."},
      {Refused(410, "signup_invalid"), S::Invalid, ""},
      {Refused(409, "signup_resumed"), S::Resumed, ""},
      {Refused(409, "username_taken"), S::Account, "That username is taken. Try another."},
      {Refused(400, "username_invalid"), S::Account,
       "A username is 3 to 20 letters, digits, _ or -, and starts with a letter."},
      {Refused(400, "challenge_invalid"), S::Resume,
       "This resume has expired. Start again with your email address and password."},
      {Refused(400, "password_rejected", "It is on a list of leaked passwords."), S::Password,
       "It is on a list of leaked passwords."},
      {Refused(400, "password_rejected"), S::Password, "That password can't be used. Try a longer one."},
      {Refused(400, "username_reserved"), S::Account, "That username is reserved. Choose another."},
      {Refused(401, "invalid_credentials"), S::Password,
       "That email address and password don't match a sign-up in progress."},
      {Refused(429, "email_rate_limited"), S::Password, "Currently unavailable, please try again later"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Message);
    SignUpFlow flow = Flow();
    SignUpForm form(flow);
    Answer("POST", kSignup, c.Answer);
    form.StartSignUp();
    form.Invite = "INV-1";
    form.Next();
    form.Username = "ann";
    form.Email = "ann@example.com";
    form.NextToPassword();
    form.Password = form.PasswordAgain = "pw";
    Finish(form.CreateAccountAsync({}));
    EXPECT_EQ(flow.Step(), c.Step);
    EXPECT_EQ(flow.Message(), c.Message);
    // Several rows have an empty message, but only use_email also stays at the password. That row
    // puts its text beside the address instead; the others must leave that place empty.
    EXPECT_EQ(flow.AddressMessage(),
              std::string(c.Message).empty() && c.Step == S::Password ? "Log in with your email address, not your username."
                                                                      : "");
    EXPECT_EQ(flow.Token(), "");
    EXPECT_EQ(form.Username, "ann");  // back at the names, the form still holds them
    // This compares enumerators, so it relies on Invite, Account and Password being declared
    // before the later steps. Refused at one of those three, the user can try again with the same
    // invite.
    EXPECT_EQ(form.Invite, c.Step > S::Password ? "" : "INV-1");  // past the password, the invite is spent
  }
}

TEST_F(SignUpFlowTest, InputChecksSendNothing) {
  SignUpFlow flow = Flow();
  SignUpForm form(flow);
  form.StartSignUp();
  form.Next();
  EXPECT_EQ(flow.Message(), "Enter your invite code.");
  EXPECT_EQ(flow.Step(), S::Invite);
  form.Invite = "INV-1";
  form.Next();
  form.Username = "ann";
  form.Email = "  ";
  form.NextToPassword();
  EXPECT_EQ(flow.Step(), S::Account);
  EXPECT_EQ(flow.Message(), "Enter a username and an email address.");
  form.Email = "ann@example.com";
  form.NextToPassword();
  // Both password fields are still empty here, which is a different mistake from two that differ
  // and gets its own text.
  Finish(form.CreateAccountAsync({}));
  EXPECT_EQ(flow.Message(), "Enter a password, twice.");
  form.Password = "correct horse";
  // Passwords are compared exactly as typed. A trailing space makes them differ, whereas names and
  // codes are trimmed.
  form.PasswordAgain = "correct horse ";
  Finish(form.CreateAccountAsync({}));
  EXPECT_EQ(flow.Step(), S::Password);
  EXPECT_EQ(flow.Message(), "The two passwords don't match.");
  EXPECT_EQ(form.Password, "correct horse");  // kept so the user can correct them
  EXPECT_EQ(form.PasswordAgain, "correct horse ");
  // The names were checked on the way to this step but can be changed afterwards. They are checked
  // again before sending, and a blank one leads back to Account.
  form.Username = " ";
  Finish(form.CreateAccountAsync({}));
  EXPECT_EQ(flow.Step(), S::Account);

  flow.Restart(SignUpFlow::SignUpMode, S::Resume);
  Finish(flow.SubmitResumeAsync("  ", "pw", {}));
  EXPECT_EQ(flow.Message(), "Enter your email address and password.");
  // Without the form of an address, the text goes to AddressMessage and the general message stays
  // empty.
  Finish(flow.SubmitResumeAsync("ann", "pw", {}));
  EXPECT_EQ(flow.Message(), "");
  EXPECT_EQ(flow.AddressMessage(), "Log in with your email address, not your username.");
  EXPECT_TRUE(server_->Requests().empty());
}

TEST_F(SignUpFlowTest, CodeChecksAtTheEmailAndAuthenticatorSteps) {
  SignUpFlow flow = Flow();
  SignUpForm form(flow);
  ToEmailCode(flow, form);
  const std::size_t sent = server_->Requests().size();
  // Seven digits, a letter among the digits, a tab and nine digits. A space alone is no error:
  // "1234 5678" passes in ToEmailCode.
  for (const char* code : {"1234567", "1234 567a", "1234\t5678", "123456789"}) {
    Finish(flow.SubmitEmailCodeAsync(code, {}));
    EXPECT_EQ(flow.Message(), "Enter the 8 digits from the email.") << code;
  }
  EXPECT_EQ(server_->Requests().size(), sent);

  // A wrong e-mail code is recognised with status 400 here, while the authenticator refusal
  // further down comes with 401.
  Answer("POST", kVerify, Refused(400, "invalid_code"));
  Finish(flow.SubmitEmailCodeAsync("12345678", {}));
  EXPECT_EQ(flow.Step(), S::EmailCode);
  EXPECT_EQ(flow.Message(), "That code didn't work. Check the email, or send a new code.");

  // Replaces the refusal, so the same code now goes through and the step that refused it can be
  // left.
  Json(kVerify, 204, "");
  Json(kTotp, 200, SecretJson());
  Finish(flow.SubmitEmailCodeAsync("12345678", {}));
  ASSERT_EQ(flow.Step(), S::Authenticator);
  // Five digits are refused before sending. The step stays where the code was entered, here still
  // at the scan.
  Finish(flow.SubmitAuthenticatorCodeAsync("12345", {}));
  EXPECT_EQ(flow.Step(), S::Authenticator);
  EXPECT_EQ(flow.Message(), "Enter the 6 digits your authenticator app shows.");
  flow.ScanDone();
  Answer("POST", kTotpConfirm, Refused(401, "invalid_code"));
  Finish(flow.SubmitAuthenticatorCodeAsync("123456", {}));
  EXPECT_EQ(flow.Step(), S::AuthenticatorCode);
  EXPECT_EQ(flow.Message(), kWrongAppCode);
  // A refused code wasn't used up, so no time is recorded and the user isn't told to wait for the
  // next one.
  EXPECT_FALSE(flow.CodeUsedAt());
}

TEST_F(SignUpFlowTest, ACodeTheServiceTookAlreadyGetsANewSetOfRecoveryCodes) {
  SignUpFlow flow = Flow();
  SignUpForm form(flow);
  ToAuthenticator(flow, form);
  // On the confirm request this word means that the code was taken before, perhaps with its answer
  // lost. The recovery codes from that answer can't be shown, so the flow fetches a new set in the
  // same job. On the account request the same word leads to Resume instead.
  Answer("POST", kTotpConfirm, Refused(409, "signup_step"));
  Json(kCodes, 200, CodesJson("cccc-3333", "dddd-4444"));
  Finish(flow.SubmitAuthenticatorCodeAsync("123456", {}));
  EXPECT_EQ(flow.Step(), S::RecoveryCodes);
  EXPECT_TRUE(flow.CodesReplaced());
  EXPECT_EQ(flow.CodeUsedAt(), Now());
  EXPECT_EQ(flow.RecoveryCodes(), (std::vector<std::string>{"cccc-3333", "dddd-4444"}));
  EXPECT_EQ(server_->Requests().back().Body, R"({"signup_token":"st-1"})");
}

TEST_F(SignUpFlowTest, TheSecretIsDrawnAgainAndScanDoneNeedsOne) {
  SignUpFlow flow = Flow();
  SignUpForm form(flow);
  ToEmailCode(flow, form);
  Json(kVerify, 204, "");
  // An empty URI makes the whole answer unreadable, so the secret that came with it isn't kept
  // either. The step still moves on, because the e-mail code has been accepted.
  Json(kTotp, 200, SecretJson(kSecret, ""));
  Finish(flow.SubmitEmailCodeAsync("12345678", {}));
  EXPECT_EQ(flow.Step(), S::Authenticator);
  EXPECT_EQ(flow.Message(), kUnreadable);
  EXPECT_EQ(flow.Secret(), "");
  // Without a secret there is nothing the user could have scanned, so the call is ignored.
  flow.ScanDone();
  EXPECT_EQ(flow.Step(), S::Authenticator);
  Finish(flow.SubmitAuthenticatorCodeAsync("123456", {}));  // no secret: nothing to confirm
  EXPECT_EQ(Paths().back(), kTotp);

  // The URI is 24 + 200 = 224 bytes, more than the flow can draw. This must not block the step,
  // since the secret can also be typed in by hand.
  Json(kTotp, 200, SecretJson("ABCDEFGHIJ", std::string("otpauth://totp/x?secret=") + std::string(200, 'A')));
  // Fetches the secret alone. The e-mail code isn't needed a second time.
  Finish(flow.DrawSecretAsync({}));
  EXPECT_EQ(flow.Secret(), "ABCDEFGHIJ");
  EXPECT_EQ(SignUpFlow::Grouped(flow.Secret()), "ABCD EFGH IJ");
  EXPECT_FALSE(flow.OtpauthCode());  // too long to draw; the grouped secret still is
  flow.ScanDone();
  EXPECT_EQ(flow.Step(), S::AuthenticatorCode);
  // Going back keeps the secret already received. Drawing another would make an entry that was
  // just added to the authenticator useless.
  flow.BackToScan();
  EXPECT_EQ(flow.Step(), S::Authenticator);
  EXPECT_EQ(flow.Secret(), "ABCDEFGHIJ");
}

TEST_F(SignUpFlowTest, ANewEmailCodeLeavesANoteUntilTheStepChanges) {
  SignUpFlow flow = Flow();
  SignUpForm form(flow);
  ToEmailCode(flow, form);
  Json(kResend, 204, "");
  Finish(flow.SendNewCodeAsync({}));
  EXPECT_EQ(flow.Step(), S::EmailCode);
  EXPECT_EQ(flow.Note(), "A new code is on its way. It replaces the last one.");
  EXPECT_EQ(server_->Requests().back().Body, R"({"signup_token":"st-1"})");
  // Seven digits fail the check before a request starts, and the step doesn't change, so the note
  // stays.
  Finish(flow.SubmitEmailCodeAsync("1234567", {}));
  EXPECT_EQ(flow.Note(), "A new code is on its way. It replaces the last one.");  // same step
  Answer("POST", kVerify, Refused(400, "invalid_code"));
  const base::Job job = flow.SubmitEmailCodeAsync("12345678", {});
  // Read before the job is finished: starting the request clears the note, not its answer.
  EXPECT_EQ(flow.Note(), "");  // a request starts
  Finish(job);
  // Brings the note back, so that Leave has one to clear.
  Finish(flow.SendNewCodeAsync({}));
  flow.Leave();
  EXPECT_EQ(flow.Note(), "");
  EXPECT_EQ(flow.Step(), S::Invite);
  EXPECT_EQ(flow.Token(), "");
}

TEST_F(SignUpFlowTest, FinishingWantsTheCodesRevealedAndSaved) {
  SignUpFlow flow = Flow();
  SignUpForm form(flow);
  ToRecoveryCodes(flow, form);
  // The codes are neither revealed nor ticked as saved. Revealing is checked first, because nobody
  // can have saved codes they haven't seen.
  Finish(form.FinishAsync({}));
  EXPECT_EQ(flow.Message(), "Reveal the codes first.");
  form.RevealCodes();
  Finish(form.FinishAsync({}));
  EXPECT_EQ(flow.Message(), "Tick that you've saved your recovery codes first.");
  EXPECT_TRUE(form.Revealed);  // the same codes: the ticks stay

  form.Saved = true;
  Json(kComplete, 200, "{}");  // not a login
  Finish(form.FinishAsync({}));
  // The user can try again from the same place: the codes and the tick are kept, and no session is
  // made from an answer without a login.
  EXPECT_EQ(flow.Step(), S::RecoveryCodes);
  EXPECT_EQ(flow.Message(), kUnreadable);
  EXPECT_TRUE(form.Saved);
  EXPECT_EQ(Paths().back(), kComplete);
  EXPECT_FALSE(sharedKeeper_->Current());
}

TEST_F(SignUpFlowTest, ADoubleSubmitSendsOneRequest) {
  SignUpFlow flow = Flow();
  SignUpForm form(flow);
  ToEmailCode(flow, form);
  Json(kResend, 204, "");
  const base::Job first = flow.SendNewCodeAsync({});
  EXPECT_TRUE(flow.SendNewCodeAsync({}).Done());
  // Busy covers the whole flow, so a different action is turned away as well as a repeated one.
  EXPECT_TRUE(flow.SubmitEmailCodeAsync("12345678", {}).Done());
  // Leaving is ignored while the request is out; otherwise its answer would arrive at a flow that
  // had already been emptied.
  form.Leave();
  EXPECT_EQ(flow.Step(), S::EmailCode);
  Finish(first);
  EXPECT_EQ(Paths(), (std::vector<std::string>{kSignup, kResend}));
}

TEST_F(SignUpFlowTest, ACancelledRequestLiftsBusyAndSaysSo) {
  std::atomic<int> faults{0};
  base::SetFaultHandler([&](std::string_view, std::exception_ptr) { ++faults; });
  SignUpFlow flow = Flow();
  SignUpForm form(flow);
  ToEmailCode(flow, form);
  ScriptedAnswer stalled = ScriptedAnswer::Json(204, "");
  // The answer never begins, so the job can end only by being cancelled.
  stalled.StallBeforeHead = tests::TestHttpsServer::kForever;
  Answer("POST", kResend, stalled);
  std::stop_source stop;
  Counter changes(flow.Changed);
  const base::Job job = flow.SendNewCodeAsync(stop.get_token());
  // The first of the two is the sign-up request made by ToEmailCode.
  ASSERT_TRUE(server_->WaitForRequests(2));
  stop.request_stop();
  ASSERT_TRUE(Drain(job));
  EXPECT_THROW(job.Wait(), base::Cancelled);
  EXPECT_FALSE(flow.Busy());
  EXPECT_EQ(changes.Count, 2);
  EXPECT_EQ(flow.Step(), S::EmailCode);
  // The token survives a cancellation, so the user can ask for another code without starting over.
  EXPECT_EQ(flow.Token(), "st-1");
  EXPECT_EQ(faults.load(), 0);
  base::SetFaultHandler({});
}

TEST(SignUpFlowTextTest, GroupedSplitsIntoFours) {
  // A space goes between groups and never at the end: four characters stay as they are, and a
  // fifth starts a new group, "ABCD E". A last group may be shorter than four.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"ABC", "ABC"},
      {"ABCD", "ABCD"},
      {"ABCDE", "ABCD E"},
      {"ABCDEFGHIJ", "ABCD EFGH IJ"},
      {std::string(32, 'A'), "AAAA AAAA AAAA AAAA AAAA AAAA AAAA AAAA"},
      {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9 \xC3\xA9"},  // characters, not bytes
  };
  for (const auto& [text, grouped] : cases) EXPECT_EQ(SignUpFlow::Grouped(text), grouped) << text;
}

TEST(SignUpFlowTextTest, TheRecoveryCodesFileText) {
  // Numbering starts at 1 and is padded to two digits, so codes line up up to number 99.
  EXPECT_EQ(SignUpFlow::RecoveryCodesFile("ann", {"A", "B"}),
            "Velkorand recovery codes for ann\n"
            "Each code signs you in once if you lose your authenticator. Keep this file somewhere safe.\n"
            "\n"
            "01  A\n"
            "02  B\n");
  std::vector<std::string> ten;
  for (int i = 0; i < 10; ++i) ten.push_back(fmt::format("code-{}", i));
  const std::string text = SignUpFlow::RecoveryCodesFile("ann", ten);
  // Three lines come before the codes, the title, the advice and a blank one, and ten codes
  // follow: 3 + 10 = 13 line ends.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 13);
  // The list counts from 0 and the file from 1, so code-8 is number 09. The step from 09 to 10
  // shows that the padding doesn't shift the column.
  EXPECT_NE(text.find("\n09  code-8\n10  code-9\n"), std::string::npos);
  EXPECT_TRUE(text.ends_with("10  code-9\n"));
}

}  // namespace
}  // namespace velkorand::launcher::core::account
