// The account client's pure pieces: refusal words and details, session ids, the sentence table,
// WWW-Authenticate challenges and Date headers.
#include <gtest/gtest.h>

#include <string>

#include "launcher/core/account/AccountClient.h"
#include "launcher/core/account/AccountWords.h"
#include "launcher/core/account/AuthChallenges.h"
#include "launcher/core/account/HttpDate.h"

namespace velkorand::launcher::core::account {
namespace {

using namespace std::chrono_literals;

// Checks the account client's helpers that need no network, each through tables of inputs and
// exact results. They clean the words and details of a refusal, judge session ids and login
// answers, turn a refusal into a sentence, and read the challenge and Date headers. The cases sit
// at the edges, such as length caps, letter case, quoting and malformed input, where a small
// change would alter what the launcher shows or accepts. Nothing is shared between the tests.
TEST(AccountClientChecksTest, WordsKeepOnlyLowerCaseLettersDigitsAndUnderscores) {
  // Capitals are dropped and not turned into small letters, so the I, the hyphen and the C all go.
  EXPECT_EQ(AccountClient::Word("Invalid-Credentials"), "nvalidredentials");
  EXPECT_EQ(AccountClient::Word(std::string(70, 'a')), std::string(64, 'a'));
  // The cap of 64 counts the characters kept: 60 hyphens and 12 good characters make 72, yet the
  // word survives whole.
  EXPECT_EQ(AccountClient::Word(std::string(60, '-') + "rate_limited"), "rate_limited");
  EXPECT_EQ(AccountClient::Word("r\xc3\xa9sum\xc3\xa9_2"), "rsum_2");
  EXPECT_EQ(AccountClient::Word(std::nullopt), "");
  EXPECT_EQ(AccountClient::Word("ÄÖÜ"), "");
}

TEST(AccountClientChecksTest, DetailsLoseControlsAndStopAtThreeHundred) {
  // The last two bytes before the exclamation mark are U+0085, a control character outside ASCII,
  // which goes like the others.
  EXPECT_EQ(AccountClient::Clean("line one\nline\ttwo\r\x7f\xc2\x85!"), "line onelinetwo!");
  EXPECT_EQ(AccountClient::Clean(std::string(400, 'd')), std::string(300, 'd'));
  // Controls are dropped before the cut at 300, so the ten line breaks use up none of the room and
  // only the final e is lost.
  EXPECT_EQ(AccountClient::Clean(std::string(10, '\n') + std::string(300, 'd') + "e"), std::string(300, 'd'));
  // A character outside the basic plane takes two of the 300 and is never split.
  EXPECT_EQ(AccountClient::Clean(std::string(299, 'd') + "\xf0\x9f\x8e\xae"), std::string(299, 'd'));
  // 298 and the two the character takes make exactly 300, so it fits.
  EXPECT_EQ(AccountClient::Clean(std::string(298, 'd') + "\xf0\x9f\x8e\xae"), std::string(298, 'd') + "\xf0\x9f\x8e\xae");
  EXPECT_EQ(AccountClient::Clean(std::nullopt), "");
  // Spaces aren't controls and aren't trimmed either.
  EXPECT_EQ(AccountClient::Clean("  spaced  "), "  spaced  ");
}

TEST(AccountClientChecksTest, SessionIdsAreLowerCaseUuids) {
  EXPECT_TRUE(AccountClient::IsSessionId("0f8fad5b-d9cb-469f-a165-70867728950e"));
  EXPECT_FALSE(AccountClient::IsSessionId("0F8FAD5B-D9CB-469F-A165-70867728950E"));
  EXPECT_FALSE(AccountClient::IsSessionId("0f8fad5b-d9cb-469f-a165-70867728950"));
  EXPECT_FALSE(AccountClient::IsSessionId("0f8fad5b-d9cb-469f-a165-70867728950e0"));
  // The length is still right but the first hyphen sits one place too far, so the positions are
  // checked as well as the characters.
  EXPECT_FALSE(AccountClient::IsSessionId("0f8fad5bd-9cb-469f-a165-70867728950e"));
  EXPECT_FALSE(AccountClient::IsSessionId("0f8fad5g-d9cb-469f-a165-70867728950e"));
  // A session id becomes part of a request path, so one that holds slashes and dots must never
  // pass.
  EXPECT_FALSE(AccountClient::IsSessionId("../../../account/me/x-a165-70867728950"));
  EXPECT_FALSE(AccountClient::IsSessionId(""));
}

TEST(AccountClientChecksTest, UsableLoginAnswers) {
  // The zero times and the empty last field don't make the answer unusable. The token, the refresh
  // token and a well-formed session id do count.
  LoginAnswer answer{"p", "t", 0, "r", "0f8fad5b-d9cb-469f-a165-70867728950e", 0, std::nullopt};
  EXPECT_TRUE(AccountClient::Usable(answer));
  LoginAnswer noRefresh = answer;
  noRefresh.RefreshToken.clear();
  EXPECT_FALSE(AccountClient::Usable(noRefresh));
  LoginAnswer noToken = answer;
  noToken.Token.clear();
  EXPECT_FALSE(AccountClient::Usable(noToken));
  LoginAnswer upper = answer;
  upper.SessionId = "0F8FAD5B-D9CB-469F-A165-70867728950E";
  EXPECT_FALSE(AccountClient::Usable(upper));
}

TEST(AccountClientChecksTest, SentencesForRefusalWords) {
  struct Case {
    const char* word;
    const char* detail;
    const char* sentence;
  };
  // The words with a fixed sentence ignore the detail. A pending deletion and an unknown word show
  // the detail when there is one. Matching is by exact case, so Busy is treated as unknown.
  const Case cases[] = {
      {"busy", "ignored", "The server can't sign you in right now. Try again in a minute."},
      {"signing_unavailable", "", "The server can't sign you in right now. Try again in a minute."},
      {"email_capped", "x", "Currently unavailable, please try again later"},
      {"email_rate_limited", "", "Currently unavailable, please try again later"},
      {"rate_limited", "x", "Too many tries. Try again later."},
      {"invalid_refresh", "", "Your sign-in has ended. Sign in again."},
      {"session_expired", "x", "Your sign-in has ended. Sign in again."},
      {"session_revoked", "", "Your sign-in has ended. Sign in again."},
      {"account_disabled", "x", "This account is disabled."},
      {"account_deletion_pending", "", "This account is being deleted. Sign in on the website to keep it."},
      {"account_deletion_pending", "Deleted on 3 May.", "Deleted on 3 May."},
      {"banned", "", "The server refused (banned)."},
      {"banned", "Banned until Friday.", "Banned until Friday."},
      {"Busy", "", "The server refused (Busy)."},
  };
  for (const Case& c : cases) EXPECT_EQ(AccountWords::For(c.word, c.detail), c.sentence) << c.word;
}

TEST(AccountClientChecksTest, ChallengeSchemesSurviveQuotedCommas) {
  struct Case {
    const char* header;
    std::vector<std::string> schemes;
  };
  // A comma separates challenges only outside quotes, and an escaped quote doesn't end a quoted
  // text. A parameter without a scheme before it gives nothing, and an unclosed quote swallows the
  // rest. Names keep the case they were sent in.
  const Case cases[] = {
      {"Bearer", {"Bearer"}},
      {"bearer realm=\"launcher\"", {"bearer"}},
      {"Basic realm=\"a, Bearer b\", charset=\"UTF-8\"", {"Basic"}},
      {"Newauth realm=\"apps\", type=1, title=\"Login to \\\"apps\\\", Bearer\", Basic realm=\"simple\"",
       {"Newauth", "Basic"}},
      {"Basic dXNlcjpwYXNz==, Bearer error=\"invalid_token\", error_description=\"expired, really\"",
       {"Basic", "Bearer"}},
      {"Negotiate, NTLM", {"Negotiate", "NTLM"}},
      {" , ,Bearer ,", {"Bearer"}},
      {"realm=\"x\"", {}},
      {"", {}},
      {"\"unterminated, Bearer", {}},
      {"Bearer realm = \"spaced\", scope=\"a b\"", {"Bearer"}},
  };
  for (const Case& c : cases) EXPECT_EQ(AuthChallenges::Schemes(c.header), c.schemes) << c.header;
}

TEST(AccountClientChecksTest, BearerChallengeLooksAtEveryHeaderIgnoringCase) {
  net::HttpResponseHead head;
  head.Status = 401;
  EXPECT_FALSE(AccountClient::BearerChallenge(head));
  head.Headers = {{"www-authenticate", "Basic realm=\"x, Bearer\""}};
  EXPECT_FALSE(AccountClient::BearerChallenge(head));
  // The match is in the second header, so stopping at the first would miss it.
  head.Headers.push_back({"WWW-Authenticate", "BEARER"});
  EXPECT_TRUE(AccountClient::BearerChallenge(head));
  // The scheme must match as a whole name, not as a beginning.
  head.Headers = {{"WWW-Authenticate", "Bearerish"}};
  EXPECT_FALSE(AccountClient::BearerChallenge(head));
}

TEST(AccountClientChecksTest, DateHeadersInTheThreeForms) {
  const auto expected = std::chrono::system_clock::time_point(784111777s);  // 1994-11-06 08:49:37 UTC
  EXPECT_EQ(HttpDate::Parse("Sun, 06 Nov 1994 08:49:37 GMT"), expected);
  EXPECT_EQ(HttpDate::Parse("Sun Nov  6 08:49:37 1994"), expected);
  // The two digits 94 are read as 1994.
  EXPECT_EQ(HttpDate::Parse("Sunday, 06-Nov-94 08:49:37 GMT"), expected);
  EXPECT_EQ(HttpDate::Parse("Fri, 15 Jan 2027 12:34:56 GMT"), std::chrono::system_clock::time_point(1'800'016'496s));
  // The day needs two digits, the zone must be GMT, the date must exist in the calendar, and
  // nothing may follow the zone.
  for (const char* bad : {"", "yesterday", "Sun, 06 Nov 1994 08:49:37 UTC", "Sun, 6 Nov 1994 08:49:37 GMT",
                          "Sun, 31 Feb 1994 08:49:37 GMT", "Sun, 06 Nov 1994 25:49:37 GMT",
                          "Sun, 06 Nov 9999 08:49:37 GMT", "Sun, 06 Nov 1994 08:49:37 GMT junk",
                          "1994-11-06T08:49:37Z"}) {
    EXPECT_FALSE(HttpDate::Parse(bad)) << bad;
  }
}

}  // namespace
}  // namespace velkorand::launcher::core::account
