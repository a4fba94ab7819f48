// Reading the account's grants through the session keeper, against a real HTTPS server.
#include "launcher/core/account/GrantsReader.h"

#include <ostream>

#include "tests/launcher/core/account/BearerCallFixture.h"


namespace velkorand::launcher::core::account {
namespace {

using tests::ScriptedAnswer;

// Reads the account's grants through GrantsReader from a scripted HTTPS server and checks the
// resulting GrantsReading: the grants if there are any, whether the user is signed out, and the
// sentence to show. The single tests follow the access token through a refusal, a refresh and one
// repeated read, and show which failures end the session. The table covers failed reads that leave
// the user signed in.
constexpr const char* kMePath = "/api/v1/account/me";
constexpr const char* kMeBody =
    R"({"username":"Ayla","default_channel":"live","channels":[{"id":"live","downloads_origin":"https://live.example"}],)"
    R"("servers":[{"server_id":"eu","display_name":"Europe","platform_origin":"https://eu.example","channels":["live"]}]})";

// What kMeBody must parse to, field by field; a change to one needs the same change in the other.
const AccountGrants kGrants{"Ayla", Channel::Live, {{Channel::Live, "https://live.example"}},
                            {{"eu", "Europe", "https://eu.example", {Channel::Live}}}};

class GrantsReaderTest : public BearerCallFixture {
 protected:
  // One call can put three requests on the wire: the read, a refresh and the repeated read.
  GrantsReading Read() { return GrantsReader(SharedClient(), SharedKeeper()).ReadAsync({}); }
};

TEST_F(GrantsReaderTest, ReadsTheGrantsWithTheAccessTokenAndTakesTheServicesUsername) {
  auto keeper = SignedIn();
  Answer("GET", kMePath, ScriptedAnswer::Json(200, kMeBody));

  // The false says the user is still signed in, and the empty text that there is no problem to
  // show.
  EXPECT_EQ(Read(), (GrantsReading{kGrants, false, ""}));
  const auto requests = RequestsTo(kMePath);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].Header("Authorization"), "Bearer tok-1");
  EXPECT_EQ(keeper->Current()->Username, "Ayla") << "the keeper takes the name the service now gives";
}

TEST_F(GrantsReaderTest, ARefusedTokenIsRefreshedOnceAndTheReadingRepeated) {
  SignedIn();
  AnswerInTurn("GET", kMePath, {TokenRefused(), ScriptedAnswer::Json(200, kMeBody)});
  Answer("POST", kRefreshPath, Refreshed("tok-2"));

  EXPECT_EQ(Read().Grants, kGrants);
  EXPECT_EQ(Sequence(), (std::vector<std::string>{"GET /api/v1/account/me", "POST /api/v1/auth/account/refresh",
                                                  "GET /api/v1/account/me"}));
  // The repeat has to carry the new token; with tok-1 it would only present the refused one again.
  EXPECT_EQ(RequestsTo(kMePath)[1].Header("Authorization"), "Bearer tok-2");
}

TEST_F(GrantsReaderTest, ATokenRefusedAgainAfterTheRefreshIsNotASignOut) {
  auto keeper = SignedIn();
  // The second refusal comes as a bare Bearer challenge, which the client also reads as a refused token.
  AnswerInTurn("GET", kMePath,
               {TokenRefused(), ScriptedAnswer::Text(401).With("WWW-Authenticate", "Bearer error=\"invalid_token\"")});
  Answer("POST", kRefreshPath, Refreshed("tok-2"));

  // The refresh itself succeeded, so a second refusal doesn't count against the session: the flag
  // stays false and the read stops with a problem instead of refreshing again.
  EXPECT_EQ(Read(), (GrantsReading{std::nullopt, false, "The server didn't accept your sign-in. Try again in a minute."}));
  EXPECT_EQ(Sequence(), (std::vector<std::string>{"GET /api/v1/account/me", "POST /api/v1/auth/account/refresh",
                                                  "GET /api/v1/account/me"}));
  EXPECT_NE(keeper->Current(), nullptr);
}

TEST_F(GrantsReaderTest, WithoutASessionNothingIsSent) {
  SharedKeeper();
  EXPECT_EQ(Read(), (GrantsReading{std::nullopt, true, "Your sign-in has ended. Sign in again."}));
  EXPECT_TRUE(server_->Requests().empty());
}

TEST_F(GrantsReaderTest, ARefreshThatEndsTheSessionSignsOut) {
  SignedIn();
  Answer("GET", kMePath, TokenRefused());
  // Unlike a refused read, a refresh refused with session_revoked ends the session, so the flag
  // turns true and the read isn't repeated.
  Answer("POST", kRefreshPath, ScriptedAnswer::Json(401, Refusal("session_revoked")));

  EXPECT_EQ(Read(), (GrantsReading{std::nullopt, true, "Your sign-in has ended. Sign in again."}));
  EXPECT_EQ(RequestsTo(kMePath).size(), 1u);
}

TEST_F(GrantsReaderTest, ARefreshThatCantBeDoneKeepsTheSessionWithTheKeepersText) {
  SignedIn();
  Answer("GET", kMePath, TokenRefused());
  // A 503 says nothing about whether the session is still good, so the user stays signed in and
  // can try again.
  Answer("POST", kRefreshPath, ScriptedAnswer::Json(503, Refusal("busy")));

  EXPECT_EQ(Read(),
            (GrantsReading{std::nullopt, false, "The server can't sign you in right now. Try again in a minute."}));
}

// There is no column for the signed-out flag, because the test expects false for every row.
struct FailureCase {
  const char* name;
  ScriptedAnswer answer;
  const char* problem;
};

// Names the case in test listings.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class GrantsReaderFailureTest : public BearerCallFixture, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(GrantsReaderFailureTest, AFailedAnswerGivesNoGrantsAndItsSentence) {
  SignedIn();
  // The reader is built in the test itself because Read() belongs to the other fixture.
  Answer("GET", kMePath, GetParam().answer);
  EXPECT_EQ(GrantsReader(SharedClient(), SharedKeeper()).ReadAsync({}),
            (GrantsReading{std::nullopt, false, GetParam().problem}));
}

// The sentence comes from the most telling part of the answer: the detail, else the text for the
// error word, else the status. NoUsername shows that a 200 can fail too: its empty lists are
// readable, but without a username the whole answer is rejected and no partial grants come back.
INSTANTIATE_TEST_SUITE_P(
    Table, GrantsReaderFailureTest,
    ::testing::Values(
        FailureCase{"RefusalWithDetail", ScriptedAnswer::Json(403, R"({"error":"banned","detail":"Banned for cheating."})"),
                    "Banned for cheating."},
        FailureCase{"RefusalWord", ScriptedAnswer::Json(403, R"({"error":"account_disabled"})"),
                    "This account is disabled."},
        FailureCase{"NoRefusalWord", ScriptedAnswer::Text(500), "The server answered 500. Try again later."},
        FailureCase{"NoUsername", ScriptedAnswer::Json(200, R"({"channels":[],"servers":[]})"),
                    "The server's answer couldn't be read."},
        FailureCase{"NoAnswer", [] {
                      // The flag is set on a finished object, so a lambda called on the spot
                      // builds the answer inside the row.
                      ScriptedAnswer answer;
                      answer.CloseWithoutAnswer = true;
                      return answer;
                    }(),
                    "The server didn't answer. Check your connection and try again."}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velkorand::launcher::core::account
