// The journeys that make or mend an account at the stand-in, through the launcher's account
// client: sign-up with an invite and an e-mailed code, resuming it, enrolling a second factor, and
// resetting a password; with the step words a real service answers when a step is repeated.
#include <gtest/gtest.h>

#include "tests/tools/account-service/AccountServiceFixture.h"
#include "tools/service-kit/Totp.h"

namespace velkorand::tools {
namespace {

using namespace std::chrono_literals;

// Takes accounts through the journeys that span several calls: sign-up, resuming a sign-up,
// enrolment and password reset. Each journey is carried by a token or challenge that one step
// returns and the next must send, and the tests check when it survives a wrong answer and when it
// stops working. Mailed codes are read back from the service's own mail list with LastCodeTo, and
// authenticator codes are worked out with CodeFor from the secret the service gave. An accepted
// authenticator code is spent, so a test moves to the next code step before it needs another.
class SignUpTest : public AccountServiceFixture {
 protected:
  // Goes through the whole mail list and keeps overwriting, so the last matching mail wins and a
  // newly sent code hides the earlier ones. The address must match exactly, and an address without
  // mail gives an empty string.
  std::string LastCodeTo(const std::string& email) {
    std::string code;
    for (const Mail& mail : services_.Account().Mails()) {
      if (mail.To == email) code = mail.Code;
    }
    return code;
  }

  // A sign-up through its e-mail step; answers its token.
  std::string StartSignUp(const std::string& email = "ann@example.com", const std::string& name = "ann") {
    const auto started = client_->SignupAsync(services_.Demo().Invite, name, email, "a long password", {});
    // A refusal is recorded here without stopping the test; the caller then gets an empty token
    // and its later steps fail too.
    EXPECT_EQ(started.Kind, AccountResultKind::Ok) << started.Word;
    return started.Value ? started.Value->SignupToken : std::string();
  }
};

TEST_F(SignUpTest, ANewAccountIsMadeStepByStepAndSignsInAtTheEnd) {
  const std::string token = StartSignUp();
  // A wrong code leaves the step open: the same token is accepted on the next line with the mailed
  // code.
  EXPECT_EQ(client_->VerifyEmailAsync(token, "00000000", {}).Word, "invalid_code");
  ASSERT_EQ(client_->VerifyEmailAsync(token, LastCodeTo("ann@example.com"), {}).Kind, AccountResultKind::Ok);
  const auto secret = client_->SignupTotpAsync(token, {});
  ASSERT_EQ(secret.Kind, AccountResultKind::Ok);
  // The text is compared whole because an authenticator app builds its codes from these
  // parameters. The label carries the username given at sign-up, here ann.
  EXPECT_EQ(secret.Value->OtpauthUri, "otpauth://totp/Velkorand:ann?secret=" + secret.Value->Secret +
                                          "&issuer=Velkorand&algorithm=SHA1&digits=6&period=30");
  // A code worked out from the new secret proves that the authenticator holds it, and only then
  // are recovery codes handed out.
  const auto codes = client_->SignupTotpConfirmAsync(token, services_.CodeFor(secret.Value->Secret), {});
  ASSERT_EQ(codes.Kind, AccountResultKind::Ok) << codes.Word;
  EXPECT_EQ(codes.Value->Codes.size(), 10u);
  // A repeated confirmation (its answer was lost) says the step is done; new codes replace the old.
  const auto repeated = client_->SignupTotpConfirmAsync(token, services_.CodeFor(secret.Value->Secret), {});
  EXPECT_EQ(std::tie(repeated.Status, repeated.Word), std::make_tuple(409, std::string("signup_step")));
  const auto fresh = client_->SignupRecoveryCodesAsync(token, {});
  ASSERT_EQ(fresh.Kind, AccountResultKind::Ok);
  EXPECT_NE(fresh.Value->Codes, codes.Value->Codes);

  const auto login = client_->SignupCompleteAsync(token, device_, true, {});
  ASSERT_EQ(login.Kind, AccountResultKind::Ok) << login.Word;
  EXPECT_TRUE(AccountClient::Usable(*login.Value));
  EXPECT_EQ(client_->MeAsync(login.Value->Token, {}).Value->Username, "ann");
  // Completing the sign-up ends its token, so a repeat cannot open a second session.
  EXPECT_EQ(client_->SignupCompleteAsync(token, device_, true, {}).Word, "signup_invalid");

  const auto challenge = client_->PasswordAsync("ann@example.com", "a long password", {});
  ASSERT_EQ(challenge.Kind, AccountResultKind::Ok);
  // The confirmation spent the authenticator code of this step, so the sign-in uses a recovery
  // code. Taking it from the fresh list also shows that the replacement codes work.
  EXPECT_EQ(client_->RecoveryCodeAsync(challenge.Value->Challenge, fresh.Value->Codes[0], device_, false, {}).Kind,
            AccountResultKind::Ok);
}

TEST_F(SignUpTest, RefusesWhatARealServiceRefuses) {
  const auto& invite = services_.Demo().Invite;
  // Each row spoils one field of a sign-up that would otherwise pass, so the word can only be
  // about that field. DEMO is refused as taken although the account is called demo, so usernames
  // are compared without regard to case.
  const struct {
    const char* name;
    std::string invite, username, email, password;
    int status;
    const char* word;
  } cases[] = {
      {"unknown invite", "NOPE", "ann", "ann@example.com", "a long password", 400, "invite_invalid"},
      {"short username", invite, "an", "ann@example.com", "a long password", 400, "username_invalid"},
      {"username of digits first", invite, "1ann", "ann@example.com", "a long password", 400, "username_invalid"},
      {"reserved username", invite, "Admin", "ann@example.com", "a long password", 400, "username_reserved"},
      {"taken username", invite, "DEMO", "ann@example.com", "a long password", 409, "username_taken"},
      {"no address", invite, "ann", "ann.example.com", "a long password", 400, "email_invalid"},
      {"taken address", invite, "ann", "Demo@Velkorand.test", "a long password", 409, "email_taken"},
      {"short password", invite, "ann", "ann@example.com", "short", 400, "password_rejected"},
  };
  // Rows reuse the name ann and her address, which works only because a refused sign-up reserves
  // neither. The row's name is printed on a failure, since all rows share the same checks.
  for (const auto& c : cases) {
    const auto refused = client_->SignupAsync(c.invite, c.username, c.email, c.password, {});
    EXPECT_EQ(refused.Status, c.status) << c.name;
    EXPECT_EQ(refused.Word, c.word) << c.name;
  }
  // Word is for the program to act on, while Detail carries the rule as a sentence that can be
  // shown to the user.
  EXPECT_EQ(client_->SignupAsync(invite, "ann", "ann@example.com", "short", {}).Detail, "Use at least 8 characters.");
}

TEST_F(SignUpTest, ResumingBeforeTheAddressIsProvenSendsANewCodeAndEndsTheOldToken) {
  const std::string old = StartSignUp();
  const auto resumed = client_->ResumeAsync("ann@example.com", "a long password", {});
  ASSERT_EQ(resumed.Kind, AccountResultKind::Ok);
  ASSERT_TRUE(resumed.Value->SignupToken);
  // The old token is sent with the newest code, so the refusal is about the token. It does not
  // spend the code, which the next call uses with the new token.
  EXPECT_EQ(client_->VerifyEmailAsync(old, LastCodeTo("ann@example.com"), {}).Word, "signup_resumed");
  EXPECT_EQ(client_->VerifyEmailAsync(*resumed.Value->SignupToken, LastCodeTo("ann@example.com"), {}).Kind,
            AccountResultKind::Ok);
  EXPECT_EQ(client_->ResumeAsync("ann@example.com", "wrong password", {}).Word, "invalid_credentials");
}

TEST_F(SignUpTest, ResumingAfterTheAuthenticatorAsksForItsCodeAndGoesOnAtTheRecoveryCodes) {
  const std::string token = StartSignUp();
  // The answers of these setup steps are not checked; the test is about what resuming finds after
  // them.
  client_->VerifyEmailAsync(token, LastCodeTo("ann@example.com"), {});
  const auto secret = client_->SignupTotpAsync(token, {});
  client_->SignupTotpConfirmAsync(token, services_.CodeFor(secret.Value->Secret), {});

  const auto resumed = client_->ResumeAsync("ann@example.com", "a long password", {});
  ASSERT_EQ(resumed.Kind, AccountResultKind::Ok);
  // With the address proven and an authenticator set, the password alone is not enough: the answer
  // asks for a code and gives a challenge where the earlier test got a token.
  EXPECT_EQ(resumed.Value->Code, "totp");
  ASSERT_TRUE(resumed.Value->ResumeChallenge);
  // The code the confirmation took is not taken again.
  const auto same =
      client_->ResumeConfirmAsync(*resumed.Value->ResumeChallenge, services_.CodeFor(secret.Value->Secret), {});
  EXPECT_EQ(std::tie(same.Status, same.Word), std::make_tuple(401, std::string("invalid_code")));
  services_.NextCodeStep();
  // The same challenge is used again, so the refused code did not close it.
  const auto confirmed =
      client_->ResumeConfirmAsync(*resumed.Value->ResumeChallenge, services_.CodeFor(secret.Value->Secret), {});
  ASSERT_EQ(confirmed.Kind, AccountResultKind::Ok);
  // Step 4 is the recovery codes: the two calls below go on from there with the new token, without
  // repeating the address or the authenticator.
  EXPECT_EQ(confirmed.Value->SignupStep, 4);
  EXPECT_EQ(client_->SignupRecoveryCodesAsync(confirmed.Value->SignupToken, {}).Kind, AccountResultKind::Ok);
  EXPECT_EQ(client_->SignupCompleteAsync(confirmed.Value->SignupToken, device_, false, {}).Kind, AccountResultKind::Ok);
}

TEST_F(SignUpTest, AnAccountWithoutASecondFactorEnrolsWithItsCodeThenSignsIn) {
  const auto& demo = services_.Demo();
  const auto challenge = client_->PasswordAsync(demo.EnrolEmail, demo.EnrolPassword, {});
  ASSERT_EQ(challenge.Kind, AccountResultKind::Ok);
  EXPECT_TRUE(challenge.Value->Enrol);
  // The wrong code does not use the challenge up, as the next call succeeds with it.
  EXPECT_EQ(client_->EnrolmentCodeAsync(challenge.Value->Challenge, "wrong-code", {}).Word, "invalid_code");
  const auto enrol = client_->EnrolmentCodeAsync(challenge.Value->Challenge, demo.EnrolmentCode, {});
  ASSERT_EQ(enrol.Kind, AccountResultKind::Ok) << enrol.Word;
  // From here the enrolment token carries the steps in place of the password challenge.
  const std::string token = enrol.Value->Token;
  // Completing before the authenticator is set is refused, but the token stays good for the steps
  // that follow.
  EXPECT_EQ(client_->EnrolCompleteAsync(token, device_, false, {}).Word, "enrol_step");
  const auto secret = client_->EnrolTotpAsync(token, {});
  ASSERT_EQ(secret.Kind, AccountResultKind::Ok);
  ASSERT_EQ(client_->EnrolTotpConfirmAsync(token, services_.CodeFor(secret.Value->Secret), {}).Kind,
            AccountResultKind::Ok);
  EXPECT_EQ(client_->EnrolRecoveryCodesAsync(token, {}).Kind, AccountResultKind::Ok);
  const auto login = client_->EnrolCompleteAsync(token, device_, true, {});
  ASSERT_EQ(login.Kind, AccountResultKind::Ok);
  // The finished enrolment has spent its token, so the secret cannot be replaced through it.
  EXPECT_EQ(client_->EnrolTotpAsync(token, {}).Word, "challenge_invalid");

  // The confirmation took the code of this step. SignIn makes its own checks, so its result is not
  // needed here.
  services_.NextCodeStep();
  SignIn(demo.EnrolEmail, demo.EnrolPassword, secret.Value->Secret);
}

TEST_F(SignUpTest, AnAccountWithoutASecondFactorHasNoCodeThatResetsIt) {
  const auto& demo = services_.Demo();
  ASSERT_EQ(client_->ResetRequestAsync(demo.EnrolEmail, {}).Status, 204);
  const std::int64_t now = services_.Clock().Now().time_since_epoch() / 1s;
  // This account has no authenticator secret. Anyone can work out the code of an empty key, so a
  // secret that is not set must never be compared as if it were an empty one. The mailed code is
  // the real one, which leaves the second factor as the reason for the 401.
  const std::string emptyKeyCode = Totp::Code(std::vector<std::uint8_t>{}, now);
  const auto refused = client_->ResetConfirmAsync(demo.EnrolEmail, LastCodeTo(demo.EnrolEmail), emptyKeyCode,
                                                  std::nullopt, "a new long password", {});
  EXPECT_EQ(std::tie(refused.Status, refused.Word), std::make_tuple(401, std::string("invalid_code")));
}

TEST_F(SignUpTest, APasswordResetTakesTheMailedCodeAndASecondFactorAndSignsEveryDeviceOut) {
  const auto& demo = services_.Demo();
  // Opens a session that the reset must end, and spends the code of this step, which is why the
  // reset below waits for the next.
  const LoginAnswer before = SignInDemo();
  EXPECT_EQ(client_->ResetRequestAsync(demo.Email, {}).Status, 204);
  EXPECT_EQ(client_->ResetRequestAsync("nobody@example.com", {}).Status, 204);  // says nothing about accounts
  const std::string code = LastCodeTo(demo.Email);
  ASSERT_EQ(code.size(), 8u);

  const auto badCode = client_->ResetConfirmAsync(demo.Email, "12345678", std::nullopt, demo.RecoveryCodes[0],
                                                  "a new long password", {});
  // A wrong mailed code and a wrong second factor share the word invalid_code; the status tells
  // them apart, 400 for the mail and 401 for the factor.
  EXPECT_EQ(std::tie(badCode.Status, badCode.Word), std::make_tuple(400, std::string("invalid_code")));
  const auto badFactor =
      client_->ResetConfirmAsync(demo.Email, code, std::string("000000"), std::nullopt, "a new long password", {});
  EXPECT_EQ(std::tie(badFactor.Status, badFactor.Word), std::make_tuple(401, std::string("invalid_code")));
  // This is the third refusal with no harm to the mailed code, which is still accepted below; a
  // user may correct a password that is too short without asking for a new mail.
  const auto badPassword =
      client_->ResetConfirmAsync(demo.Email, code, std::nullopt, demo.RecoveryCodes[0], "short", {});
  EXPECT_EQ(std::tie(badPassword.Status, badPassword.Word), std::make_tuple(400, std::string("password_rejected")));

  services_.NextCodeStep();
  // Kept in a variable because the same digits are sent again after the reset, to show that they
  // are spent.
  const std::string totp = services_.CurrentCode();
  ASSERT_EQ(client_->ResetConfirmAsync(demo.Email, code, totp, std::nullopt, "a new long password", {}).Status, 204);
  EXPECT_EQ(client_->RefreshAsync(before.RefreshToken, {}).Word, "session_revoked");
  EXPECT_EQ(client_->PasswordAsync(demo.Email, demo.Password, {}).Word, "invalid_credentials");
  // The reset took the authenticator's code: the sign-in must wait for the next one.
  const auto challenge = client_->PasswordAsync(demo.Email, "a new long password", {});
  ASSERT_EQ(challenge.Kind, AccountResultKind::Ok);
  EXPECT_EQ(client_->SecondFactorAsync(challenge.Value->Challenge, totp, device_, false, {}).Word, "invalid_code");

  // With the request at the start of the test these make three for this address; the fourth is
  // refused until 901 seconds have passed.
  for (int i = 0; i < 2; ++i) client_->ResetRequestAsync(demo.Email, {});
  const auto limited = client_->ResetRequestAsync(demo.Email, {});
  EXPECT_EQ(std::tie(limited.Status, limited.Word), std::make_tuple(429, std::string("rate_limited")));
  services_.Clock().Advance(901s);
  EXPECT_EQ(client_->ResetRequestAsync(demo.Email, {}).Status, 204);
}

}  // namespace
}  // namespace velkorand::tools
