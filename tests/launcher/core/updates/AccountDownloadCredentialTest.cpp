/*
 * Checks how download tokens are fetched, kept per origin, replaced and withheld, by driving one
 * credential against a scripted account server. The scripted tokens are numbered, so a repeated
 * number shows that a kept token was served and a higher one shows a new fetch. Request counts and
 * the logged reasons then tell why the server was asked, while Advance moves the clock past
 * expiries and rate-limit holds without waiting. Tests that overlap a fetch with another call park
 * the server's handler on a future, which fixes the order of events instead of relying on timing.
 */
#include "launcher/core/updates/AccountDownloadCredential.h"

#include <chrono>
#include <future>
#include <memory>
#include <mutex>

#include <gtest/gtest.h>

#include "launcher/core/account/AccountWords.h"
#include "launcher/core/base/Cancelled.h"
#include "tests/launcher/core/updates/CredentialFixture.h"

namespace velkorand::launcher::core::updates {
namespace {

using namespace testing;
using namespace std::chrono_literals;
using tests::ScriptedAnswer;
using account::kRefreshPath;

const std::string kOrigin = "https://cdn.example.com";
const std::string kOther = "https://other-cdn.example.com";

class AccountDownloadCredentialTest : public CredentialFixture {
 protected:
  // The refused argument is the full header value that a downloads server turned down, "Bearer "
  // included. The stop token passed on is empty, so a call made through here can't be cancelled.
  std::optional<std::string> Get(const std::string& origin = kOrigin, std::optional<std::string> refused = {}) {
    return credential_->GetAsync(origin, refused, {});
  }
  // The count runs from the start of the test and is not reset when a handler is replaced, so
  // later checks must include earlier requests.
  std::size_t Asked() const { return RequestsTo(kDownloadTokenPath).size(); }
};

TEST_F(AccountDownloadCredentialTest, FetchesWithTheAccessTokenAndKeepsThePerOrigin) {
  SignIn("access-token-1");
  IssueTokens();
  EXPECT_EQ(Get(), "Bearer dl-token-1");
  EXPECT_EQ(Get(), "Bearer dl-token-1");
  // Tokens are held by origin: the second origin costs its own request, and going back to either
  // origin costs none. Four calls therefore make two requests.
  EXPECT_EQ(Get(kOther), "Bearer dl-token-2");
  EXPECT_EQ(Get(kOther), "Bearer dl-token-2");
  const auto requests = RequestsTo(kDownloadTokenPath);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].Header("Authorization"), "Bearer access-token-1");
  EXPECT_EQ(requests[0].Body, R"({"origin":"https://cdn.example.com"})");
  EXPECT_EQ(Reasons(), (std::vector<std::string>{"none held", "none held"}));
  EXPECT_EQ(credential_->Problem(), DownloadTokenProblem::None);
}

TEST_F(AccountDownloadCredentialTest, ATokenIsReplacedOnceNoMoreThanFiveMinutesAreLeft) {
  // The sign-in lasts a day so that the clock can move by minutes without the access token running
  // out and adding a renewal to the requests.
  SignIn("access-token-1", 86400);
  IssueTokens(1000);
  EXPECT_EQ(Get(), "Bearer dl-token-1");
  Advance(699s);  // 301 s left
  EXPECT_EQ(Get(), "Bearer dl-token-1");
  // Together with the step before, this pins the boundary: 1000 - 699 = 301 s keeps the token,
  // while exactly 300 s already replaces it.
  Advance(1s);  // 300 s left
  EXPECT_EQ(Get(), "Bearer dl-token-2");
  EXPECT_EQ(Reasons(), (std::vector<std::string>{"none held", "5 m 0 s left"}));
}

TEST_F(AccountDownloadCredentialTest, ARefusedTokenIsReplacedWhateverItsLife) {
  SignIn();
  IssueTokens(86400);
  EXPECT_EQ(Get(), "Bearer dl-token-1");
  // The refused value equals the held one, so the token is replaced although it has nearly a day
  // left. The repeat below names token 1 while token 2 is held, which must not cost a third fetch:
  // late refusals from parallel downloads would otherwise throw away a good token.
  EXPECT_EQ(Get(kOrigin, "Bearer dl-token-1"), "Bearer dl-token-2");
  EXPECT_EQ(Get(kOrigin, "Bearer dl-token-1"), "Bearer dl-token-2");  // an older refusal: the new one stays
  EXPECT_EQ(Reasons(), (std::vector<std::string>{"none held", "refused by the downloads server"}));
}

TEST_F(AccountDownloadCredentialTest, ADiscardIsTheReasonOfTheNextFetchOnly) {
  SignIn();
  IssueTokens();
  Get();
  credential_->Discard(kOrigin);
  EXPECT_EQ(Get(), "Bearer dl-token-2");
  // DropAll leaves no reason behind, unlike Discard, so the fetch after it is logged as "none
  // held" again.
  credential_->DropAll();
  EXPECT_EQ(Get(), "Bearer dl-token-3");
  EXPECT_EQ(Reasons(), (std::vector<std::string>{"none held", "after a 403 channel_not_granted", "none held"}));
}

TEST_F(AccountDownloadCredentialTest, ARateLimitHoldsTheOriginToTheEndOfTheServersHour) {
  SignIn("access-token-1", 86400);
  // The hold runs from the answer's own Date to the next full hour: 10:42:10 to 11:00:00 is 17 m
  // 50 s. The log gives that span exactly, and the words for the user round it up to 18 minutes.
  server_->On("POST", kDownloadTokenPath, [](const tests::RecordedRequest&) {
    return ScriptedAnswer::Json(429, R"({"error":"rate_limited"})").With("Date", "Fri, 15 Jan 2027 10:42:10 GMT");
  });
  EXPECT_EQ(Get(), std::nullopt);
  const std::string about18 =
      "Too many download tokens were asked for this hour. The launcher asks for another in about 18 minutes.";
  EXPECT_EQ(credential_->Problem(), (DownloadTokenProblem{TokenProblem::RateLimited, about18}));
  EXPECT_TRUE(log_.Has("[ACCOUNT] download-token rate limited: none asked for this origin for 17 m 50 s"));

  // The call during the hold is answered without a request, yet its words are worked out afresh
  // from the time left, so they change from 18 minutes to less than one.
  Advance(17min + 20s);  // 30 s left
  EXPECT_EQ(Get(), std::nullopt);
  EXPECT_EQ(credential_->Problem().Words,
            "Too many download tokens were asked for this hour. The launcher asks for another in less than a minute.");
  EXPECT_EQ(Asked(), 1u);

  // From here the server would hand out tokens, so a missing token can come only from the hold.
  IssueTokens();
  EXPECT_EQ(Get(kOther), "Bearer dl-token-1");  // other origins are not held
  // This reaches 17 m 50 s in all, the exact end of the hold, and the origin is asked for again.
  // The three requests are the 429, the one for the other origin and this one.
  Advance(30s);
  EXPECT_EQ(Get(), "Bearer dl-token-2");
  EXPECT_EQ(Asked(), 3u);
}

TEST_F(AccountDownloadCredentialTest, WithoutADateARateLimitHoldsAWholeHour) {
  SignIn("access-token-1", 86400);
  server_->On("POST", kDownloadTokenPath,
              [](const tests::RecordedRequest&) { return ScriptedAnswer::Json(429, R"({"error":"rate_limited"})"); });
  EXPECT_EQ(Get(), std::nullopt);
  EXPECT_TRUE(log_.Has("[ACCOUNT] download-token rate limited: none asked for this origin for 1 h 0 m 0 s"));
  // One minute of the hour is left, which is the lowest value worded in minutes; anything shorter
  // becomes "less than a minute".
  Advance(59min);
  EXPECT_EQ(Get(), std::nullopt);
  EXPECT_EQ(credential_->Problem().Words,
            "Too many download tokens were asked for this hour. The launcher asks for another in about 1 minute.");
  Advance(1min);
  // The handler still answers 429, so the result says nothing here; the request count shows that
  // the hold ended at exactly one hour.
  Get();
  EXPECT_EQ(Asked(), 2u);
}

TEST_F(AccountDownloadCredentialTest, RefusalsBecomeProblemsByTheirRoute) {
  struct Case {
    ScriptedAnswer answer;
    DownloadTokenProblem problem;
  };
  // The doubled braces are fmt's escape for literal ones, so refusal(403, "banned") gives
  // {"error":"banned","detail":""}.
  const auto refusal = [](int status, const std::string& word, const std::string& detail = "") {
    return ScriptedAnswer::Json(status, fmt::format(R"({{"error":"{}","detail":"{}"}})", word, detail));
  };
  // Status and word are matched as a pair: "banned" means Banned with 403 but NoDownloads with
  // 404, and "rate_limited" with 403 or "slow_down" with 429 is a plain refusal that starts no
  // hold. The last two rows are successful answers whose tokens hold a space or a non-ASCII
  // letter; such text can't go into a Bearer header, so the answer counts as unreadable.
  const Case cases[] = {
      {refusal(404, "banned"), {TokenProblem::NoDownloads, ""}},
      {refusal(403, "banned"), {TokenProblem::Banned, ""}},
      {refusal(403, "account_disabled"), {TokenProblem::AccountDisabled, ""}},
      {refusal(403, "not_granted"), {TokenProblem::NotGranted, ""}},
      {refusal(503, "signing_unavailable"), {TokenProblem::SigningUnavailable, ""}},
      {refusal(429, "slow_down", "later"), {TokenProblem::Refused, account::AccountWords::For("slow_down", "later")}},
      {refusal(403, "rate_limited"), {TokenProblem::Refused, account::AccountWords::For("rate_limited", "")}},
      {ScriptedAnswer::Text(500, "no json"), {TokenProblem::Unreachable, "The server answered 500. Try again later."}},
      {ScriptedAnswer::Json(200, R"({"token":"dl token","expires_at":1900000000})"),
       {TokenProblem::Unreachable, "The server's answer couldn't be read."}},
      {ScriptedAnswer::Json(200, R"({"token":"dl-tok\u00e9n","expires_at":1900000000})"),
       {TokenProblem::Unreachable, "The server's answer couldn't be read."}},
  };
  SignIn("access-token-1", 86400);
  // All rows share one credential, so a hold or a token left behind by one row would show up as a
  // wrong request count in the next.
  for (const Case& c : cases) {
    server_->On("POST", kDownloadTokenPath, [answer = c.answer](const tests::RecordedRequest&) { return answer; });
    const std::size_t before = Asked();
    EXPECT_EQ(Get(), std::nullopt) << c.answer.Body;
    EXPECT_EQ(credential_->Problem(), c.problem) << c.answer.Body;
    Get();  // no hold: asked again
    EXPECT_EQ(Asked(), before + 2) << c.answer.Body;
  }
}

TEST_F(AccountDownloadCredentialTest, ARefusedAccessTokenIsRenewedOnce) {
  SignIn("access-token-1", 86400);
  server_->On("POST", kRefreshPath,
              [](const tests::RecordedRequest&) { return ScriptedAnswer::Json(200, LoginJson("access-token-2", kNow + 86400)); });
  // The answer depends on the access token sent, which makes the handler follow the renewal: token
  // 1 gets a 401, the refresh route gives token 2, and the second try succeeds. The retry is
  // logged as a fetch of its own, with its own reason.
  server_->On("POST", kDownloadTokenPath, [this](const tests::RecordedRequest& request) {
    if (request.Header("Authorization") == "Bearer access-token-1") {
      return ScriptedAnswer::Json(401, R"({"error":"access_token_refused"})");
    }
    return ScriptedAnswer::Json(200, TokenJson("dl-token-renewed", 3600));
  });
  EXPECT_EQ(Get(), "Bearer dl-token-renewed");
  EXPECT_EQ(RequestsTo(kRefreshPath).size(), 1u);
  EXPECT_EQ(Reasons(), (std::vector<std::string>{"none held", "the access token was refused"}));

  // Refused again after the renewal: no third try.
  credential_->DropAll();
  // Now the renewed token is refused too. The sequence is ask, 401, refresh, ask, 401, stop, which
  // adds two requests and one refresh to the totals from the first half.
  server_->On("POST", kDownloadTokenPath, [](const tests::RecordedRequest&) {
    return ScriptedAnswer::Json(401, R"({"error":"access_token_refused"})");
  });
  EXPECT_EQ(Get(), std::nullopt);
  EXPECT_EQ(credential_->Problem(),
            (DownloadTokenProblem{TokenProblem::Refused, "The server refused this sign-in's token even after it was "
                                                         "renewed. Sign out and sign in again."}));
  EXPECT_EQ(Asked(), 4u);
  EXPECT_EQ(RequestsTo(kRefreshPath).size(), 2u);
}

TEST_F(AccountDownloadCredentialTest, WithoutASessionTheProblemIsSignedOut) {
  // The server is ready to hand out tokens, so zero requests show that the missing session is
  // noticed before anything is sent.
  IssueTokens();
  EXPECT_EQ(Get(), std::nullopt);
  EXPECT_EQ(credential_->Problem().Kind, TokenProblem::SignedOut);
  EXPECT_EQ(Asked(), 0u);
}

TEST_F(AccountDownloadCredentialTest, ClearingDuringAFetchServesAndKeepsNothing) {
  SignIn();
  std::promise<void> cleared;
  std::shared_future<void> clearedSeen = cleared.get_future().share();
  // The handler answers only after Clear has returned, so a valid token arrives for a credential
  // that has already been emptied.
  server_->On("POST", kDownloadTokenPath, [this, clearedSeen](const tests::RecordedRequest&) {
    clearedSeen.wait();
    return ScriptedAnswer::Json(200, TokenJson("dl-token-late", 3600));
  });
  auto fetch = std::async(std::launch::async, [this] { return Get(); });
  // Clear must come while the request is under way; without this wait it could run before the
  // fetch had begun and test nothing.
  ASSERT_TRUE(server_->WaitForRequests(1));
  credential_->Clear();
  cleared.set_value();
  EXPECT_EQ(fetch.get(), std::nullopt);
  EXPECT_EQ(credential_->Problem(), (DownloadTokenProblem{TokenProblem::SignedOut, ""}));

  // The session itself is still there after Clear, so the next call can fetch without another
  // sign-in.
  IssueTokens();
  EXPECT_EQ(Get(), "Bearer dl-token-1");  // nothing was kept: asked again
  EXPECT_EQ(Asked(), 2u);
}

TEST_F(AccountDownloadCredentialTest, DroppingDuringAFetchServesTheCallerOnly) {
  SignIn();
  std::promise<void> dropped;
  std::shared_future<void> droppedSeen = dropped.get_future().share();
  auto count = std::make_shared<int>(0);
  // The counter is shared with the handler and numbers the tokens. The first request alone waits
  // for the drop; later ones pass straight through.
  server_->On("POST", kDownloadTokenPath, [this, droppedSeen, count](const tests::RecordedRequest&) {
    if (++*count == 1) droppedSeen.wait();
    return ScriptedAnswer::Json(200, TokenJson(fmt::format("dl-token-{}", *count), 3600));
  });
  auto fetch = std::async(std::launch::async, [this] { return Get(); });
  ASSERT_TRUE(server_->WaitForRequests(1));
  credential_->DropAll();
  dropped.set_value();
  // Unlike Clear, DropAll lets the waiting caller have the token it asked for. That token is not
  // kept, which is why the next call gets number 2.
  EXPECT_EQ(fetch.get(), "Bearer dl-token-1");
  EXPECT_EQ(Get(), "Bearer dl-token-2");
}

TEST_F(AccountDownloadCredentialTest, OneFetchServesTheCallsQueuedBehindIt) {
  SignIn();
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  server_->On("POST", kDownloadTokenPath, [this, released](const tests::RecordedRequest&) {
    released.wait();
    return ScriptedAnswer::Json(200, TokenJson("dl-token-shared", 3600));
  });
  std::vector<std::future<std::optional<std::string>>> calls;
  // Whichever call comes first does the fetch. The release may come before all four have started,
  // but a late call then finds the kept token, so one request is right in either order.
  for (int i = 0; i < 4; ++i) calls.push_back(std::async(std::launch::async, [this] { return Get(); }));
  ASSERT_TRUE(server_->WaitForRequests(1));
  release.set_value();
  for (auto& call : calls) EXPECT_EQ(call.get(), "Bearer dl-token-shared");
  EXPECT_EQ(Asked(), 1u);
}

TEST_F(AccountDownloadCredentialTest, ACancelledCallLeavesTheGateOpen) {
  SignIn();
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // The server records a request before it hands it to a handler: the cancelled request must be
  // inside this handler before the tokens' handler replaces it, or a loaded machine hands it the
  // first token instead.
  auto entered = std::make_shared<std::promise<void>>();
  // A promise can be set once and throws on a second try, so a repeated request must not reach
  // set_value again.
  auto once = std::make_shared<std::once_flag>();
  std::future<void> inside = entered->get_future();
  server_->On("POST", kDownloadTokenPath, [released, entered, once](const tests::RecordedRequest&) {
    std::call_once(*once, [&] { entered->set_value(); });
    released.wait();
    return ScriptedAnswer::Json(500, "");
  });
  std::stop_source stop;
  // GetAsync is called directly because the Get helper has no way to pass a stop token.
  auto fetch = std::async(std::launch::async, [&] { return credential_->GetAsync(kOrigin, {}, stop.get_token()); });
  ASSERT_EQ(inside.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  stop.request_stop();
  // The handler is still parked at this point, so the stop itself must break off the wait for the
  // answer.
  EXPECT_THROW(fetch.get(), base::Cancelled);
  release.set_value();
  IssueTokens();
  // If the cancelled call had kept the gate closed, this call would hang instead of returning a
  // token.
  EXPECT_EQ(Get(), "Bearer dl-token-1");
}

TEST(RateLimitedWords, SaysHowLongInWholeMinutesRoundedUp) {
  // The type is nanoseconds so that the steps can be tested at their edges: 60 s is one minute,
  // and a single nanosecond more rounds up to two.
  const std::pair<std::chrono::nanoseconds, const char*> cases[] = {
      {59s + 999ms, "less than a minute"}, {60s, "about 1 minute"},     {60s + 1ns, "about 2 minutes"},
      {17min + 50s, "about 18 minutes"},   {1h, "about 60 minutes"},
  };
  for (const auto& [left, words] : cases) {
    EXPECT_EQ(AccountDownloadCredential::RateLimitedWords(left),
              std::string("Too many download tokens were asked for this hour. The launcher asks for another in ") +
                  words + ".");
  }
}

}  // namespace
}  // namespace velkorand::launcher::core::updates
