// Signing in to the account stand-in through the launcher's account client and session keeper:
// password and authenticator code, grants, refresh with rotation, and the refusals a real service
// gives for wrong credentials, wrong or replayed codes, spent tokens and expired ones.
#include <gtest/gtest.h>

#include "launcher/core/account/AccessTokenClaims.h"
#include "tests/tools/account-service/AccountServiceFixture.h"
#include "tools/service-kit/Jwt.h"

namespace velkorand::tools {
namespace {

using launcher::core::account::Channel;
using namespace std::chrono_literals;

// Holds whole conversations between the launcher's account client or session keeper and the local
// account service, and checks both the answers and the state that each call leaves behind. Many
// tests begin with SignInDemo, which spends the authenticator code of the current time step, so a
// test that needs another code calls NextCodeStep first. The tokens of that login then go straight
// to client_, to see the service's own status and word, or into Keeper() through AdoptAsync, to
// see how the keeper reports and renews them. The clock is moved by hand, so a test reaches an
// expiry by advancing just past it.
class SignInTest : public AccountServiceFixture {};

TEST_F(SignInTest, PasswordThenAuthenticatorCodeOpensASessionTheKeeperHoldsAndTheGrantsPointAtTheStandIns) {
  const auto challenge = client_->PasswordAsync(services_.Demo().Email, services_.Demo().Password, {});
  ASSERT_EQ(challenge.Kind, AccountResultKind::Ok);
  // The demo account already has a second factor, so its password leads to a code and not to
  // enrolment; SignUpTest covers the account where Enrol is true.
  EXPECT_FALSE(challenge.Value->Enrol);
  EXPECT_TRUE(challenge.ServerDate.has_value());
  const auto login = client_->SecondFactorAsync(challenge.Value->Challenge, services_.CurrentCode(), device_, true, {});
  ASSERT_EQ(login.Kind, AccountResultKind::Ok) << login.Word;
  EXPECT_TRUE(AccountClient::Usable(*login.Value));
  // Dividing the clock's duration by 1s gives whole seconds, the unit of ExpiresAt. The access
  // token lives 900 seconds, which is why a later test advances 901s to get past it.
  EXPECT_EQ(login.Value->ExpiresAt, services_.Clock().Now().time_since_epoch() / 1s + 900);

  // The keeper needs a session before it can hand out a token, so adopting comes first. The calls
  // below use the token the keeper returns, not login's, so they also show that this one works.
  EXPECT_EQ(Keeper().AdoptAsync(*login.Value, services_.Demo().Email, true, {}).State, KeeperState::SignedIn);
  const auto [outcome, token] = Keeper().AccessTokenAsync({});
  ASSERT_EQ(outcome.State, KeeperState::SignedIn);
  const auto me = client_->MeAsync(*token, {});
  ASSERT_EQ(me.Kind, AccountResultKind::Ok);
  EXPECT_EQ(me.Value->Username, "demo");
  EXPECT_EQ(me.Value->DefaultChannel, Channel::Live);
  // Sizes are asserted, not just expected, because the next lines index into the vector, and
  // reading past its end is undefined behaviour, not a failed check.
  ASSERT_EQ(me.Value->Channels.size(), 1u);
  EXPECT_EQ(me.Value->Channels[0].DownloadsOrigin, services_.DownloadsOrigin());
  ASSERT_EQ(me.Value->Servers.size(), 2u);
  EXPECT_EQ(me.Value->Servers[0].Id, "eu-1");
  EXPECT_EQ(me.Value->Servers[0].PlatformOrigin, services_.PlatformOrigin(0));
  EXPECT_EQ(me.Value->Servers[0].Channels, std::vector<Channel>{Channel::Live});  // beta is not granted
  EXPECT_EQ(me.Value->Servers[1].PlatformOrigin, services_.PlatformOrigin(1));
}

// Both rounds open a new challenge, so the second refusal can only be about the recovery code
// being spent, not about a challenge that was used up.
TEST_F(SignInTest, ARecoveryCodeSignsInOnceOnly) {
  const std::string code = services_.Demo().RecoveryCodes.front();
  for (const bool first : {true, false}) {
    const auto challenge = client_->PasswordAsync(services_.Demo().Email, services_.Demo().Password, {});
    const auto login = client_->RecoveryCodeAsync(challenge.Value->Challenge, code, device_, false, {});
    if (first) {
      EXPECT_EQ(login.Kind, AccountResultKind::Ok);
    } else {
      EXPECT_EQ(login.Kind, AccountResultKind::Refused);
      EXPECT_EQ(login.Status, 401);
      EXPECT_EQ(login.Word, "invalid_code");
    }
  }
}

TEST_F(SignInTest, RefusesAsARealServiceWould) {
  const auto& demo = services_.Demo();
  const auto refusedPassword = [&](const std::string& name, const std::string& password) {
    return client_->PasswordAsync(name, password, {});
  };
  // Opens a new challenge on each call, so the answer depends on the code alone. The result is
  // returned unchecked, and some calls below expect the code to be accepted. The code comes as a
  // function so that it is worked out after the password step, when it is needed.
  const auto refusedCode = [&](const std::function<std::string()>& code) {
    const auto challenge = client_->PasswordAsync(demo.Email, demo.Password, {});
    return client_->SecondFactorAsync(challenge.Value->Challenge, code(), device_, false, {});
  };
  const auto wrong = refusedPassword(demo.Email, demo.Password + "x");
  EXPECT_EQ(std::tie(wrong.Status, wrong.Word), std::make_tuple(401, std::string("invalid_credentials")));
  // An unknown address gets the same status and word as a wrong password, so the answer does not
  // tell whether an account exists.
  const auto unknown = refusedPassword("nobody@velkorand.test", demo.Password);
  EXPECT_EQ(std::tie(unknown.Status, unknown.Word), std::make_tuple(401, std::string("invalid_credentials")));
  // The password is right here; the refusal is about signing in with a username, and its status is
  // 400 because the request is wrong, not the credentials.
  const auto username = refusedPassword("demo", demo.Password);
  EXPECT_EQ(std::tie(username.Status, username.Word), std::make_tuple(400, std::string("use_email")));

  const auto badCode = refusedCode([] { return std::string("000000"); });
  EXPECT_EQ(std::tie(badCode.Status, badCode.Word), std::make_tuple(401, std::string("invalid_code")));
  // A code is taken once: the same code again, even on a new sign-in, is refused.
  EXPECT_EQ(refusedCode([&] { return services_.CurrentCode(); }).Kind, AccountResultKind::Ok);
  // The code step has not been moved between the two calls, so CurrentCode gives the same digits
  // and the new challenge meets a spent code.
  const auto replayed = refusedCode([&] { return services_.CurrentCode(); });
  EXPECT_EQ(std::tie(replayed.Status, replayed.Word), std::make_tuple(401, std::string("invalid_code")));
  services_.NextCodeStep();
  EXPECT_EQ(refusedCode([&] { return services_.CurrentCode(); }).Kind, AccountResultKind::Ok);

  const auto challenge = client_->PasswordAsync(demo.Email, demo.Password, {});
  // The challenge ages 301 seconds before its code is sent. CurrentCode is read after the move, so
  // the code is fresh and the refusal is about the challenge, with 400 where a bad code gets 401.
  services_.Clock().Advance(301s);
  const auto late = client_->SecondFactorAsync(challenge.Value->Challenge, services_.CurrentCode(), device_, false, {});
  EXPECT_EQ(std::tie(late.Status, late.Word), std::make_tuple(400, std::string("challenge_invalid")));
}

TEST_F(SignInTest, TooManyWrongPasswordsLockTheAccountForAWhile) {
  const auto& demo = services_.Demo();
  // Five wrong tries still get the plain 401. The sixth try has the right password and is refused
  // all the same, so the lock is checked whatever the password is.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(client_->PasswordAsync(demo.Email, "wrong", {}).Status, 401);
  const auto locked = client_->PasswordAsync(demo.Email, demo.Password, {});
  EXPECT_EQ(std::tie(locked.Status, locked.Word), std::make_tuple(429, std::string("rate_limited")));
  services_.Clock().Advance(901s);
  EXPECT_EQ(client_->PasswordAsync(demo.Email, demo.Password, {}).Kind, AccountResultKind::Ok);
}

TEST_F(SignInTest, RefreshRotatesAndASpentRefreshTokenEndsTheSession) {
  const LoginAnswer login = SignInDemo();
  const auto renewed = client_->RefreshAsync(login.RefreshToken, {});
  ASSERT_EQ(renewed.Kind, AccountResultKind::Ok);
  // Rotation replaces both tokens but keeps the session id, so the old and the new pair belong to
  // one session and ending it ends both.
  EXPECT_NE(renewed.Value->RefreshToken, login.RefreshToken);
  EXPECT_NE(renewed.Value->Token, login.Token);
  EXPECT_EQ(renewed.Value->SessionId, login.SessionId);
  EXPECT_EQ(client_->MeAsync(renewed.Value->Token, {}).Kind, AccountResultKind::Ok);

  const auto replayed = client_->RefreshAsync(login.RefreshToken, {});
  EXPECT_EQ(std::tie(replayed.Status, replayed.Word), std::make_tuple(401, std::string("invalid_refresh")));
  // The replay revoked the session: the current holder is signed out too.
  const auto current = client_->RefreshAsync(renewed.Value->RefreshToken, {});
  // The words differ on purpose: the replayed token is itself spent, so it gets invalid_refresh,
  // while this one was never used and fails only because its session is gone.
  EXPECT_EQ(std::tie(current.Status, current.Word), std::make_tuple(401, std::string("session_revoked")));
  // This access token is still within its 900 seconds, so the service must look at the session as
  // well as at the expiry time.
  EXPECT_EQ(client_->MeAsync(renewed.Value->Token, {}).Word, "access_token_refused");
}

TEST_F(SignInTest, AnExpiredAccessTokenIsRefusedAndTheKeeperRefreshesIt) {
  const LoginAnswer login = SignInDemo();
  ASSERT_EQ(Keeper().AdoptAsync(login, services_.Demo().Email, false, {}).State, KeeperState::SignedIn);
  // One second past the token's 900. The client sends the token as it is given and so shows the
  // raw refusal, while the keeper, holding the same login, gets a new one by itself.
  services_.Clock().Advance(901s);
  const auto stale = client_->MeAsync(login.Token, {});
  EXPECT_EQ(std::tie(stale.Status, stale.Word), std::make_tuple(401, std::string("access_token_refused")));
  const auto [outcome, token] = Keeper().AccessTokenAsync({});
  ASSERT_EQ(outcome.State, KeeperState::SignedIn);
  EXPECT_NE(token, login.Token);
  EXPECT_EQ(client_->MeAsync(*token, {}).Kind, AccountResultKind::Ok);
}

TEST_F(SignInTest, ASessionPastItsEndCannotBeRefreshed) {
  const LoginAnswer login = SignInDemo();
  // 30 days of 86400 seconds are 2592000, and one more second passes the end of the session. The
  // refresh token was never used, so the word is session_expired and not the one for a replay.
  services_.Clock().Advance(std::chrono::seconds(30 * 86400 + 1));
  const auto refused = client_->RefreshAsync(login.RefreshToken, {});
  EXPECT_EQ(std::tie(refused.Status, refused.Word), std::make_tuple(401, std::string("session_expired")));
}

TEST_F(SignInTest, DownloadAndGameServerTokensAreShortLivedSignedTokensWithAnId) {
  const LoginAnswer login = SignInDemo();
  const auto download = client_->DownloadTokenAsync(login.Token, services_.DownloadsOrigin(), {});
  ASSERT_EQ(download.Kind, AccountResultKind::Ok) << download.Word;
  // The signature is checked with the service's own key before any claim is read, and the result
  // is asserted because the lines below dereference it.
  const auto claims = Jwt::Verify(download.Value->Token, services_.TokenKey());
  ASSERT_TRUE(claims);
  EXPECT_EQ((*claims)["typ"], "download");
  EXPECT_EQ((*claims)["aud"], services_.DownloadsOrigin());
  EXPECT_EQ((*claims)["channels"], nlohmann::ordered_json::array({"live"}));
  // The time in the answer must equal the signed claim, or a caller that plans by ExpiresAt would
  // disagree with a service that reads the token.
  EXPECT_EQ((*claims)["exp"], download.Value->ExpiresAt);
  EXPECT_EQ(download.Value->ExpiresAt, services_.Clock().Now().time_since_epoch() / 1s + 900);

  // A downloads origin the account was not given is refused outright, so no token is made out for
  // that audience.
  const auto elsewhere = client_->DownloadTokenAsync(login.Token, "https://localhost:1", {});
  EXPECT_EQ(std::tie(elsewhere.Status, elsewhere.Word), std::make_tuple(404, std::string("no_downloads")));

  ASSERT_EQ(Keeper().AdoptAsync(login, services_.Demo().Email, false, {}).State, KeeperState::SignedIn);
  const auto game = Keeper().ServerTokenAsync("eu-1", false, std::nullopt, {});
  ASSERT_TRUE(game.Token) << game.Outcome.Problem;
  EXPECT_EQ(game.PlayerId, login.PlayerId);
  const auto jti = launcher::core::account::AccessTokenClaims::Jti(*game.Token);
  ASSERT_TRUE(jti);
  EXPECT_EQ(jti->size(), 32u);
  // The refused token's id goes along with the true flag, and what comes back must carry another
  // id; getting the same token again would only be refused again.
  const auto again = Keeper().ServerTokenAsync("eu-1", true, jti, {});  // the game server refused it
  ASSERT_TRUE(again.Token);
  EXPECT_NE(launcher::core::account::AccessTokenClaims::Jti(*again.Token), jti);
  EXPECT_EQ(Keeper().ServerTokenAsync("no-such-server", false, std::nullopt, {}).Error, "not_granted");
}

TEST_F(SignInTest, DevicesListEverySessionAndSigningOneOutEndsIt) {
  const LoginAnswer first = SignInDemo();
  // The first sign-in took the code of this step, so without the move the second would present a
  // spent code and fail.
  services_.NextCodeStep();
  const LoginAnswer second = SignInDemo();
  const auto devices = client_->DevicesAsync(first.Token, {});
  ASSERT_EQ(devices.Kind, AccountResultKind::Ok);
  ASSERT_EQ(devices.Value->Devices.size(), 2u);
  // Both sessions were opened with the same device_, so entry 0 reads the same whichever session
  // it stands for.
  EXPECT_EQ(devices.Value->Devices[0].DeviceName, "test bench");
  EXPECT_EQ(devices.Value->Devices[0].Platform, "linux");

  // The token says who asks and the session id says which session ends, so one device can sign out
  // another and stay signed in itself.
  EXPECT_EQ(client_->SignOutAsync(first.Token, second.SessionId, {}).Kind, AccountResultKind::Ok);
  EXPECT_EQ(client_->RefreshAsync(second.RefreshToken, {}).Word, "session_revoked");
  EXPECT_EQ(client_->DevicesAsync(first.Token, {}).Value->Devices.size(), 1u);
  // The ended session has left the list, so ending it again is a 404 and not a quiet success.
  const auto gone = client_->SignOutAsync(first.Token, second.SessionId, {});
  EXPECT_EQ(std::tie(gone.Status, gone.Word), std::make_tuple(404, std::string("device_not_found")));

  // Signing out everywhere includes the session that asks, so its own access and refresh tokens
  // stop working too.
  EXPECT_EQ(client_->SignOutEverywhereAsync(first.Token, {}).Kind, AccountResultKind::Ok);
  EXPECT_EQ(client_->MeAsync(first.Token, {}).Word, "access_token_refused");
  EXPECT_EQ(client_->RefreshAsync(first.RefreshToken, {}).Word, "session_revoked");
}

TEST_F(SignInTest, AGrantCodeAddsItsChannelOnceAndNewRecoveryCodesReplaceTheOld) {
  const LoginAnswer login = SignInDemo();
  EXPECT_EQ(client_->RedeemGrantCodeAsync(login.Token, services_.Demo().GrantCode, {}).Kind, AccountResultKind::Ok);
  // The access token is the one from before the redemption, so the new channel shows without a
  // refresh or a new sign-in.
  const auto me = client_->MeAsync(login.Token, {});
  ASSERT_EQ(me.Value->Channels.size(), 2u);
  EXPECT_EQ(me.Value->Channels[1].Channel, Channel::Beta);
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments;
  // the one-channel list in the first test has no comma and needs none.
  EXPECT_EQ(me.Value->Servers[0].Channels, (std::vector<Channel>{Channel::Live, Channel::Beta}));
  const auto again = client_->RedeemGrantCodeAsync(login.Token, services_.Demo().GrantCode, {});
  EXPECT_EQ(std::tie(again.Status, again.Word), std::make_tuple(409, std::string("code_already_redeemed")));
  const auto unknown = client_->RedeemGrantCodeAsync(login.Token, "NO-SUCH-CODE", {});
  EXPECT_EQ(std::tie(unknown.Status, unknown.Word), std::make_tuple(400, std::string("invite_invalid")));

  // The sign-in spent the current code, and making new recovery codes asks for one that has not
  // been used.
  services_.NextCodeStep();
  const auto codes = client_->NewRecoveryCodesAsync(login.Token, services_.CurrentCode(), {});
  ASSERT_EQ(codes.Kind, AccountResultKind::Ok);
  EXPECT_EQ(codes.Value->Codes.size(), 10u);
  const auto challenge = client_->PasswordAsync(services_.Demo().Email, services_.Demo().Password, {});
  const std::string old = services_.Demo().RecoveryCodes.front();
  // The old code is refused, yet the next line signs in with the same challenge, so one wrong
  // recovery code does not use the challenge up.
  EXPECT_EQ(client_->RecoveryCodeAsync(challenge.Value->Challenge, old, device_, false, {}).Word, "invalid_code");
  EXPECT_EQ(client_->RecoveryCodeAsync(challenge.Value->Challenge, codes.Value->Codes[3], device_, false, {}).Kind,
            AccountResultKind::Ok);
}

TEST_F(SignInTest, InstallReportsAreKeptOnceEachAndBadOnesRefused) {
  const LoginAnswer login = SignInDemo();
  const std::string body =
      R"({"install":"0123456789abcdef0123456789abcdef","report":"r-1","run":"install","result":"installed",)"
      R"("version":"0.1.0","platform":"linux-x64","downloaded":3,"bytes":100,"seconds":2,"age":0})";
  // The span only points into body, which must therefore outlive both calls. The same bytes are
  // sent twice: each gets 204, but only one report is stored, so a launcher may repeat a report
  // whose answer it lost.
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(body.data()), body.size());
  EXPECT_EQ(client_->InstallReportAsync(login.Token, bytes, {}).Status, 204);
  EXPECT_EQ(client_->InstallReportAsync(login.Token, bytes, {}).Status, 204);
  const auto reports = services_.Account().InstallReports();
  ASSERT_EQ(reports.size(), 1u);
  // The body names no player, so the service has to take the id from the access token.
  EXPECT_EQ(reports[0]["player_id"], login.PlayerId);
  EXPECT_EQ(reports[0]["body"]["result"], "installed");
  const std::string bad = R"({"install":"x","run":"install"})";
  const auto refused = client_->InstallReportAsync(
      login.Token, std::span(reinterpret_cast<const std::uint8_t*>(bad.data()), bad.size()), {});
  EXPECT_EQ(std::tie(refused.Status, refused.Word), std::make_tuple(400, std::string("bad_report")));
}

TEST_F(SignInTest, AnArmedRefusalAnswersOneRequestAndTheKeeperHoldsItsRefreshes) {
  const LoginAnswer login = SignInDemo();
  ASSERT_EQ(Keeper().AdoptAsync(login, services_.Demo().Email, false, {}).State, KeeperState::SignedIn);
  // The armed refusal answers one matching request; the next refresh reaches the service's normal
  // handling.
  services_.Account().Answers().Arm(ArmedAnswer::Refusal("POST", "/api/v1/auth/account/refresh", 429, "rate_limited"));
  const auto held = Keeper().RefreshAsync({});
  // A rate limit does not end the session: the keeper reports Unavailable and keeps what it needs
  // to go on.
  EXPECT_EQ(held.State, KeeperState::Unavailable);
  EXPECT_EQ(held.Problem, "Too many tries. Try again later.");
  // After 61 seconds the keeper's hold has passed and the armed answer is used up, so the refresh
  // goes through without a new sign-in.
  services_.Clock().Advance(61s);
  EXPECT_EQ(Keeper().RefreshAsync({}).State, KeeperState::SignedIn);
}

TEST_F(SignInTest, ADisabledAccountIsRefusedAtEveryDoor) {
  const LoginAnswer login = SignInDemo();
  // The account is disabled after the sign-in, so the tokens used below are otherwise good and
  // each 403 comes from this flag.
  services_.Account().Change(services_.Demo().Email, [](Account& account) { account.Disabled = true; });
  const auto refresh = client_->RefreshAsync(login.RefreshToken, {});
  EXPECT_EQ(std::tie(refresh.Status, refresh.Word), std::make_tuple(403, std::string("account_disabled")));
  const auto download = client_->DownloadTokenAsync(login.Token, services_.DownloadsOrigin(), {});
  EXPECT_EQ(std::tie(download.Status, download.Word), std::make_tuple(403, std::string("account_disabled")));
  services_.NextCodeStep();
  // The right password is already refused at this first step, so no challenge is opened.
  const auto password = client_->PasswordAsync(services_.Demo().Email, services_.Demo().Password, {});
  EXPECT_EQ(std::tie(password.Status, password.Word), std::make_tuple(403, std::string("account_disabled")));
}

TEST_F(SignInTest, NoSecretOfTheConversationReachesTheLogs) {
  const LoginAnswer login = SignInDemo();
  // The results are dropped because these calls are made only to give both sides something to log.
  client_->RefreshAsync(login.RefreshToken, {});
  client_->DownloadTokenAsync(login.Token, services_.DownloadsOrigin(), {});
  // log_ collects what the client writes through its sink, and services_.Log() below what the
  // services write, so both ends of the conversation are searched.
  for (const auto& line : log_.Lines()) {
    for (const std::string& secret : {services_.Demo().Password, login.Token, login.RefreshToken}) {
      EXPECT_EQ(line.find(secret), std::string::npos) << line;
    }
  }
  for (const auto& line : services_.Log().Lines()) {
    for (const std::string& secret : {services_.Demo().Password, login.Token, login.RefreshToken}) {
      EXPECT_EQ(line.find(secret), std::string::npos) << line;
    }
  }
}

}  // namespace
}  // namespace velkorand::tools
