// What every stand-in answer carries: a Date the launcher's reader takes back exactly, refusal
// bodies with their word, and armed answers spent in order.
#include "tools/service-kit/WireAnswers.h"

#include <gtest/gtest.h>

#include "launcher/core/account/HttpDate.h"
#include "tools/service-kit/AnswerSwitch.h"

namespace velkorand::tools {
namespace {

using namespace std::chrono_literals;

// The first moment is checked against fixed text, the second by a round trip through the
// launcher's parser. Both are whole seconds, since the header can't carry a fraction.
TEST(WireAnswers, TheDateHeaderIsTheImfFixdateTheLauncherReads) {
  const auto moment = std::chrono::system_clock::time_point(784111777s);
  EXPECT_EQ(WireAnswers::HttpDate(moment), "Sun, 06 Nov 1994 08:49:37 GMT");
  const auto later = std::chrono::system_clock::time_point(1'800'000'042s);
  EXPECT_EQ(launcher::core::account::HttpDate::Parse(WireAnswers::HttpDate(later)), later);
}

TEST(WireAnswers, RefusalsCarryTheirWordAndOnlyADetailThatIsThere) {
  EXPECT_EQ(WireAnswers::Refusal(401, "invalid_code").Body, R"({"error":"invalid_code"})");
  EXPECT_EQ(WireAnswers::Refusal(400, "password_rejected", "Too short.").Body,
            R"({"error":"password_rejected","detail":"Too short."})");
  // A refused token is told through the header, not the body: the body stays empty and the
  // challenge is the first header.
  const ServerAnswer refused = WireAnswers::TokenRefused("account");
  EXPECT_EQ(refused.Status, 401);
  EXPECT_TRUE(refused.Body.empty());
  EXPECT_EQ(refused.Headers.at(0).second, R"(Bearer realm="account", error="invalid_token")");
  // The key lower-cases scheme and host and drops the final slash and port 443, which https
  // implies. Another port, such as 8442, stays.
  EXPECT_EQ(WireAnswers::OriginKey("HTTPS://LocalHost:443/"), "https://localhost");
  EXPECT_EQ(WireAnswers::OriginKey("https://localhost:8442"), "https://localhost:8442");
}

// Both armed answers match the blob request, so the order of arming decides: two times 503 from
// the first, then the second once, then nothing.
TEST(AnswerSwitch, ArmedAnswersMatchTheirRouteAndAreSpentInOrder) {
  AnswerSwitch answers;
  answers.Arm(ArmedAnswer::Refusal("GET", "/v1/blobs/*", 503, "busy", {}, 2));
  answers.Arm(ArmedAnswer::Refusal("*", "/v1/blobs/abc", 404, "gone"));
  ServerRequest blob;
  blob.Method = "GET";
  blob.Path = "/v1/blobs/abc";
  ServerRequest other;
  other.Method = "GET";
  other.Path = "/v1/channels/live/manifest";
  // A request that matches no armed answer must not use one up; the two 503 answers below show
  // that it didn't.
  EXPECT_FALSE(answers.Take(other));
  EXPECT_EQ(answers.Take(blob)->Status, 503);
  EXPECT_EQ(answers.Take(blob)->Status, 503);
  EXPECT_EQ(answers.Take(blob)->Error, "gone");
  EXPECT_FALSE(answers.Take(blob));
}

}  // namespace
}  // namespace velkorand::tools
