// The game pipe's messages: what the launcher reads from the game and what it writes back.
#include <gtest/gtest.h>

#include "launcher/core/launch/GamePipeServer.h"
#include "launcher/core/launch/TokenAnswer.h"
#include "launcher/core/launch/TokenRequest.h"
#include "tests/support/TempHome.h"

namespace velkorand::launcher::core::launch {
namespace {

using account::GameToken;
using account::KeeperOutcome;
using account::KeeperState;
using tests::Bytes;

std::string Text(const std::vector<std::uint8_t>& body) { return {body.begin(), body.end()}; }

// The comparison is to the letter, so the order of the members and the absence of spaces are fixed
// for writing, although IsHello accepts other orders and spacing when reading.
TEST(PipeMessagesTest, HelloIsCompactWithTypeFirst) {
  EXPECT_EQ(Text(GamePipeServer::Hello()), R"({"type":"hello","protocol":1})");
}

struct HelloCase {
  const char* body;
  bool hello;
};

// The protocol must be written as the integer 1: 1.0 and 1e0 have the same value but are refused.
// 4294967297 is 2^32 + 1, which would become 1 if it were cut to 32 bits. Unknown members are
// ignored, while a repeated one spoils the whole body even when both copies agree.
TEST(PipeMessagesTest, OnlyAHelloInProtocolOneIsAccepted) {
  const HelloCase cases[] = {
      {R"({"type":"hello","protocol":1})", true},
      {R"({ "protocol" : 1, "type" : "hello", "game" : {"v": [1]} })", true},
      {R"({"type":"hello","protocol":2})", false},
      {R"({"type":"hello","protocol":"1"})", false},
      {R"({"type":"hello","protocol":1.5})", false},
      {R"({"type":"hello","protocol":1.0})", false},
      {R"({"type":"hello","protocol":1e0})", false},
      {R"({"type":"hello","protocol":4294967297})", false},
      {R"({"type":"Hello","protocol":1})", false},
      {R"({"type":"hello"})", false},
      {R"({"protocol":1})", false},
      {R"({"type":"hello","protocol":1,"type":"hello"})", false},  // a repeated member
      {R"(["hello",1])", false},
      {R"({"type":"hello","protocol":1)", false},
      {"", false},
  };
  for (const HelloCase& c : cases) EXPECT_EQ(GamePipeServer::IsHello(Bytes(c.body)), c.hello) << c.body;
}

struct RequestCase {
  const char* body;
  // Empty where the body must be refused.
  std::optional<TokenRequest> request;
};

// The type and the id are strict: the id must be an integer that fits in 64 signed bits, so one
// more than INT64_MAX is refused, not wrapped. The other members are lenient. A reason that isn't
// exactly the word refused counts as no refusal, and a refused_jti that isn't text counts as
// absent.
TEST(PipeMessagesTest, ReadsTokenRequests) {
  const RequestCase cases[] = {
      {R"({"type":"token","id":7})", TokenRequest{7, false, std::nullopt}},
      {R"({"id":-3,"type":"token","reason":"refused","refused_jti":"jti-1","extra":null})",
       TokenRequest{-3, true, "jti-1"}},
      {R"({"type":"token","id":9223372036854775807})", TokenRequest{INT64_MAX, false, std::nullopt}},
      {R"({"type":"token","id":-9223372036854775808})", TokenRequest{INT64_MIN, false, std::nullopt}},
      {R"({"type":"token","id":1,"reason":"Refused"})", TokenRequest{1, false, std::nullopt}},
      {R"({"type":"token","id":1,"reason":true})", TokenRequest{1, false, std::nullopt}},
      {R"({"type":"token","id":1,"refused_jti":42})", TokenRequest{1, false, std::nullopt}},
      {R"({"type":"token","id":1,"reason":"refused","refused_jti":null})", TokenRequest{1, true, std::nullopt}},
      {R"({"type":"token","id":"7"})", std::nullopt},
      {R"({"type":"token"})", std::nullopt},
      {R"({"type":"token","id":7.0})", std::nullopt},
      {R"({"type":"token","id":9223372036854775808})", std::nullopt},
      {R"({"type":"Token","id":7})", std::nullopt},
      {R"({"type":"hello","protocol":1})", std::nullopt},
      {R"({"type":"token","id":7,"id":8})", std::nullopt},
      {"[7]", std::nullopt},
      {"\xFF", std::nullopt},
  };
  for (const RequestCase& c : cases) {
    // Filled beforehand with values that no case expects. A failed read must leave them untouched,
    // and a successful one must replace all three, including those the body doesn't mention.
    TokenRequest read{99, true, "left alone"};
    const bool ok = TokenRequest::TryRead(Bytes(c.body), read);
    EXPECT_EQ(ok, c.request.has_value()) << c.body;
    EXPECT_EQ(read, c.request.value_or(TokenRequest{99, true, "left alone"})) << c.body;
  }
}

// Body leaves out what a request doesn't have, so an ordinary one carries neither reason nor
// refused_jti, and TryRead turns their absence back into false and nullopt.
TEST(PipeMessagesTest, TheGameWritesRequestsItsLauncherReads) {
  EXPECT_EQ(Text(TokenRequest{7, false, std::nullopt}.Body()), R"({"type":"token","id":7})");
  EXPECT_EQ(Text(TokenRequest{8, true, "jti-1"}.Body()), R"({"type":"token","id":8,"reason":"refused","refused_jti":"jti-1"})");
  TokenRequest read;
  ASSERT_TRUE(TokenRequest::TryRead(TokenRequest{8, true, "jti-1"}.Body(), read));
  // The extra parentheses are needed, since the preprocessor would otherwise split the macro's
  // argument at the commas inside the braces.
  EXPECT_EQ(read, (TokenRequest{8, true, "jti-1"}));
}

// Builds a result that has an outcome but no token. Its sentence appears in none of the expected
// bodies: the game is told a single word, not the text meant for people.
GameToken NoToken(KeeperState state, std::string reason = {}, std::optional<std::string> error = std::nullopt) {
  return GameToken{KeeperOutcome{state, std::move(reason), "a sentence"}, std::nullopt, "", 0, std::move(error)};
}

struct AnswerCase {
  const char* name;
  GameToken token;
  const char* body;
};

// Without a token, an error word in the result is passed on unchanged and wins over the outcome,
// so maintenance is sent even for a disabled account. Otherwise the outcome decides: signed out
// becomes disabled for the reason account_disabled and signed_out for other reasons, while being
// unavailable, or signed in with no token, becomes unreachable.
TEST(PipeMessagesTest, AnswersWithTheTokenOrItsErrorWord) {
  const AnswerCase cases[] = {
      {"token", GameToken{KeeperOutcome::SignedIn(), "tok.en", "player-7", 1800003600, std::nullopt},
       R"({"type":"token","id":7,"player_id":"player-7","token":"tok.en","expires_at":1800003600})"},
      {"unavailable", NoToken(KeeperState::Unavailable), R"({"type":"token_error","id":7,"error":"unreachable"})"},
      {"signed in without token", NoToken(KeeperState::SignedIn),
       R"({"type":"token_error","id":7,"error":"unreachable"})"},
      {"disabled", NoToken(KeeperState::SignedOut, "account_disabled"),
       R"({"type":"token_error","id":7,"error":"disabled"})"},
      {"signed out", NoToken(KeeperState::SignedOut), R"({"type":"token_error","id":7,"error":"signed_out"})"},
      {"signed out for another word", NoToken(KeeperState::SignedOut, "session_revoked"),
       R"({"type":"token_error","id":7,"error":"signed_out"})"},
      {"error passed through", NoToken(KeeperState::SignedIn, "", "not_granted"),
       R"({"type":"token_error","id":7,"error":"not_granted"})"},
      {"error wins over outcome", NoToken(KeeperState::SignedOut, "account_disabled", "maintenance"),
       R"({"type":"token_error","id":7,"error":"maintenance"})"},
  };
  for (const AnswerCase& c : cases) {
    const TokenAnswer answer = TokenAnswer::AnswerFor(7, c.token);
    EXPECT_EQ(Text(answer.Body()), c.body) << c.name;
    // Reading back what was just written keeps the two directions in step: a member renamed on one
    // side only would fail here.
    EXPECT_EQ(TokenAnswer::TryRead(answer.Body()), answer) << c.name;
  }
}

// An answer lacking a required member, or holding an expiry written as text, gives nullopt and not
// a half-filled answer, so the caller has no partial token to deal with.
TEST(PipeMessagesTest, TheGameReadsOnlyWholeAnswers) {
  const char* unreadable[] = {
      R"({"type":"token","id":1,"player_id":"p","expires_at":1})",
      R"({"type":"token","id":1,"player_id":"p","token":"t","expires_at":"1"})",
      R"({"type":"token_error","id":1})",
      R"({"type":"token_error","error":"x"})",
      R"({"type":"hello","protocol":1})",
  };
  for (const char* body : unreadable) EXPECT_EQ(TokenAnswer::TryRead(Bytes(body)), std::nullopt) << body;
}

}  // namespace
}  // namespace velkorand::launcher::core::launch
