// Redeeming grant codes through the session keeper, against a real HTTPS server.
#include "launcher/core/account/GrantCodeRedeemer.h"

#include <ostream>

#include "tests/launcher/core/account/BearerCallFixture.h"


namespace velkorand::launcher::core::account {
namespace {

using tests::ScriptedAnswer;

// Sends grant codes through GrantCodeRedeemer to a scripted HTTPS server, then checks the
// Redemption that comes back and the requests the server recorded. The session has to be set up
// and the answers scripted before Redeem() is called. The session tests follow a refused token
// through a refresh and one resend, or change the session while the server is still answering. The
// table at the end ties status and error word to a result and its text.
constexpr const char* kRedeemPath = "/api/v1/account/grant-codes/redeem";

class GrantCodeRedeemerTest : public BearerCallFixture {
 protected:
  // Builds a new redeemer for each call, so what carries over between the steps of a test lives in
  // the shared client and keeper.
  Redemption Redeem(const std::string& code) {
    return GrantCodeRedeemer(SharedClient(), SharedKeeper()).RedeemAsync(code, {});
  }
};

TEST_F(GrantCodeRedeemerTest, ACodeOfBlanksIsInvalidAndNothingIsSent) {
  SignedIn();
  // The blanks include U+3000, the ideographic space, which a trim for ASCII blanks alone would
  // leave behind and send as a code.
  EXPECT_EQ(Redeem(" \t\u3000\n "), (Redemption{RedeemResult::Invalid, "Type or paste the code first."}));
  EXPECT_TRUE(server_->Requests().empty());
}

TEST_F(GrantCodeRedeemerTest, TheTrimmedCodeIsSentAsTyped) {
  SignedIn();
  Answer("POST", kRedeemPath, ScriptedAnswer::Json(200, "{}"));
  EXPECT_EQ(Redeem("  Ab cD-12\t"),
            (Redemption{RedeemResult::Redeemed, "Code redeemed. Your channels and servers are read again."}));
  const auto requests = RequestsTo(kRedeemPath);
  ASSERT_EQ(requests.size(), 1u);
  // Only the ends are trimmed; the inner space and the letter case reach the service unchanged.
  EXPECT_EQ(requests[0].Body, R"({"code":"Ab cD-12"})");
  EXPECT_EQ(requests[0].Header("Authorization"), "Bearer tok-1");
}

TEST_F(GrantCodeRedeemerTest, ARefusedTokenIsRefreshedAndTheCodeSentAgain) {
  SignedIn();
  // The first send takes the refusal and the resend takes the 204, which counts as redeemed even
  // without a body.
  AnswerInTurn("POST", kRedeemPath, {TokenRefused(), ScriptedAnswer::Text(204)});
  Answer("POST", kRefreshPath, Refreshed("tok-2"));

  EXPECT_EQ(Redeem("CODE").Result, RedeemResult::Redeemed);
  const auto requests = RequestsTo(kRedeemPath);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].Header("Authorization"), "Bearer tok-2");
  EXPECT_EQ(requests[1].Body, R"({"code":"CODE"})");
}

TEST_F(GrantCodeRedeemerTest, ATokenRefusedAgainIsAProblemNotASignOut) {
  auto keeper = SignedIn();
  // This refusal stands for both sends, so the sequence below shows that one refresh and one
  // resend are the limit; without that limit the call would loop.
  Answer("POST", kRedeemPath, TokenRefused());
  Answer("POST", kRefreshPath, Refreshed("tok-2"));

  EXPECT_EQ(Redeem("CODE"),
            (Redemption{RedeemResult::Problem, "The server didn't accept your sign-in. Try again in a minute."}));
  EXPECT_EQ(Sequence(), (std::vector<std::string>{"POST /api/v1/account/grant-codes/redeem",
                                                  "POST /api/v1/auth/account/refresh",
                                                  "POST /api/v1/account/grant-codes/redeem"}));
  EXPECT_NE(keeper->Current(), nullptr);
}

TEST_F(GrantCodeRedeemerTest, ASessionLeftWhileTheCodeWasOnItsWayIsNotRefreshed) {
  auto keeper = SignedIn();
  // The user signs in as someone else while the service is still answering.
  server_->On("POST", kRedeemPath, [&](const tests::RecordedRequest&) {
    // The swap happens before the refusal is returned, so the client learns of the refusal when
    // the keeper already holds bo's session. Refreshing and resending then would redeem the code
    // for the wrong account.
    keeper->AdoptAsync(Login("other", kNow + 3600, kSessionB, "refresh-b"), "bo", false, {});
    return TokenRefused();
  });

  EXPECT_EQ(Redeem("CODE"), (Redemption{RedeemResult::SignedOut, "Your sign-in has ended. Sign in again."}));
  EXPECT_TRUE(RequestsTo(kRefreshPath).empty());
  EXPECT_EQ(RequestsTo(kRedeemPath).size(), 1u);
}

TEST_F(GrantCodeRedeemerTest, ASignOutWhileTheCodeWasOnItsWayEndsAsSignedOut) {
  auto keeper = SignedIn();
  server_->On("POST", kRedeemPath, [&](const tests::RecordedRequest&) {
    // Here the session is gone rather than replaced, and the outcome is the same: signed out, with
    // no refresh.
    keeper->SignOutAsync({}, false);
    return TokenRefused();
  });
  EXPECT_EQ(Redeem("CODE"), GrantCodeRedeemer::SignedOutRedemption());
  EXPECT_TRUE(RequestsTo(kRefreshPath).empty());
}

TEST_F(GrantCodeRedeemerTest, WithoutASessionItAnswersSignedOut) {
  SharedKeeper();
  EXPECT_EQ(Redeem("CODE"), (Redemption{RedeemResult::SignedOut, "Your sign-in has ended. Sign in again."}));
  EXPECT_TRUE(server_->Requests().empty());
}

TEST_F(GrantCodeRedeemerTest, ARefreshThatCantBeDoneIsAProblemWithTheKeepersText) {
  SignedIn();
  Answer("POST", kRedeemPath, TokenRefused());
  // The 429 answers the refresh, not the redeeming, so the result is Problem and not RateLimited
  // as in the table below.
  Answer("POST", kRefreshPath, ScriptedAnswer::Json(429, Refusal("rate_limited")));
  EXPECT_EQ(Redeem("CODE"), (Redemption{RedeemResult::Problem, "Too many tries. Try again later."}));
}

// One row of the table. The name becomes part of the test's name, so it must be unique and made of
// letters, digits or underscores.
struct AnswerCase {
  const char* name;
  ScriptedAnswer answer;
  RedeemResult result;
  const char* words;
};

// Names the case in test listings.
void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

// WithParamInterface adds the parameter to a fixture that is already a Test; TestWithParam would
// bring in a second Test base.
class RedemptionTableTest : public BearerCallFixture, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(RedemptionTableTest, TheAnswerGivesItsResultAndWords) {
  SignedIn();
  Answer("POST", kRedeemPath, GetParam().answer);
  EXPECT_EQ(GrantCodeRedeemer(SharedClient(), SharedKeeper()).RedeemAsync("CODE", {}),
            (Redemption{GetParam().result, GetParam().words}));
}

// The word is pasted into the JSON without escaping, so it must hold no quotes or backslashes.
ScriptedAnswer Refused(int status, const char* word) {
  return ScriptedAnswer::Json(status, std::string(R"({"error":")") + word + R"("})");
}

// Status and word count together: rate_limited with 429 gives RateLimited, but with 400 it gives a
// Problem with other text. A word without a text of its own shows its detail if there is one, as
// code_paused does, and otherwise the word itself, as code_exhausted does. Without a word, only
// the status is left to report.
INSTANTIATE_TEST_SUITE_P(
    Table, RedemptionTableTest,
    ::testing::Values(
        AnswerCase{"Ok", ScriptedAnswer::Json(201, R"({"granted":["beta"]})"), RedeemResult::Redeemed,
                   "Code redeemed. Your channels and servers are read again."},
        AnswerCase{"InviteInvalid", Refused(400, "invite_invalid"), RedeemResult::Invalid,
                   "That code can't be redeemed: it's mistyped, expired, revoked or used up."},
        AnswerCase{"Disabled", Refused(403, "account_disabled"), RedeemResult::Disabled, "This account is disabled."},
        AnswerCase{"AlreadyRedeemed", Refused(409, "code_already_redeemed"), RedeemResult::AlreadyRedeemed,
                   "This account has already redeemed that code."},
        AnswerCase{"RateLimited", Refused(429, "rate_limited"), RedeemResult::RateLimited,
                   "Too many tries. Wait a while before trying a code again."},
        AnswerCase{"RateLimitedWordWithAnotherStatus", Refused(400, "rate_limited"), RedeemResult::Problem,
                   "Too many tries. Try again later."},
        AnswerCase{"ConflictWithAnotherWord", Refused(409, "code_exhausted"), RedeemResult::Problem,
                   "The server refused (code_exhausted)."},
        AnswerCase{"DetailOfAnUnknownWord",
                   ScriptedAnswer::Json(400, R"({"error":"code_paused","detail":"Codes are paused today."})"),
                   RedeemResult::Problem, "Codes are paused today."},
        AnswerCase{"NoRefusalWord", ScriptedAnswer::Text(502), RedeemResult::Problem,
                   "The server answered 502. Try again later."}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velkorand::launcher::core::account
