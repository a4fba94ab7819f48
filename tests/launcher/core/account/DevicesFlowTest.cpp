// The devices flow against a real HTTPS server, with the test thread as its UI thread.
#include "launcher/core/account/DevicesFlow.h"

#include <future>
#include <ostream>

#include "tests/support/ManualInvoker.h"
#include "tests/launcher/core/account/BearerCallFixture.h"


namespace velkorand::launcher::core::account {
namespace {

using tests::ScriptedAnswer;

constexpr const char* kDevicesPath = "/api/v1/account/devices";
constexpr const char* kCodesPath = "/api/v1/account/recovery-codes";
constexpr const char* kEverywherePath = "/api/v1/account/devices/sign-out-everywhere";
// A session besides the fixture's A and B. It is in lower case, which matters: its upper-case form
// is not accepted as a session id below.
constexpr const char* kOther = "3f2504e0-4f89-41d3-9a0c-0305e82c3301";

// Doubled braces are fmt's escape for a literal one. Session A is the signed-in one; the others
// were last used 61 seconds and 8 days before now, which gives "1 minute ago" and a date.
std::string DevicesJson(std::int64_t now) {
  return fmt::format(R"({{"devices":[)"
                     R"({{"session_id":"{}","device_name":"Ayla's laptop","platform":"macos","created_at":1,"last_used_at":{}}},)"
                     R"({{"session_id":"{}","device_name":"deck","platform":"linux","created_at":1,"last_used_at":{}}},)"
                     R"({{"session_id":"{}","device_name":"","platform":"Steam-Deck","created_at":1,"last_used_at":{}}}]}})",
                     kSessionA, now - 5000, kOther, now - 61, kSessionB, now - 8 * 86400);
}

// An answer the server holds back until the test lets it go, at the latest when the test ends.
class HeldAnswer {
 public:
  // The handler holds a shared_future, so it can be copied, can serve the route several times, and
  // stays usable after this object is gone. Once released, later requests are answered at once.
  HeldAnswer(tests::TestHttpsServer& server, const std::string& method, const std::string& path,
             ScriptedAnswer answer) {
    server.On(method, path, [released = release_.get_future().share(), answer](const tests::RecordedRequest&) {
      released.wait();
      return answer;
    });
  }
  // A test that stops early at an ASSERT still lets the waiting handler go, before TearDown runs.
  ~HeldAnswer() { Release(); }
  HeldAnswer(const HeldAnswer&) = delete;
  HeldAnswer& operator=(const HeldAnswer&) = delete;

  void Release() {
    // Setting a promise twice throws, so the flag lets a test release early and the destructor
    // call this again.
    if (!std::exchange(released_, true)) release_.set_value();
  }

 private:
  std::promise<void> release_;
  bool released_ = false;
};

class DevicesFlowTest : public BearerCallFixture {
 protected:
  // Created on first use and then kept, so the calls in a test share one flow's state. Its clock
  // stands still at kNow: Advance ages the keeper's token without changing the phrases in the
  // rows.
  DevicesFlow& Flow() {
    if (!flow_) {
      flow_ = std::make_unique<DevicesFlow>(SharedClient(), SharedKeeper(), [] {
        return base::OffsetDateTime{std::chrono::system_clock::time_point(std::chrono::seconds(kNow)),
                                    std::chrono::seconds(0)};
      }, invoker_);
    }
    return *flow_;
  }

  // Plays the UI thread until the job has ended; rethrows the job's failure.
  void Settle(const base::Job& job) {
    // The test thread has to run what the flow posts to the invoker, so it must not block in Wait
    // before the job is done. A failed ASSERT leaves only this helper, not the test that called
    // it.
    ASSERT_TRUE(invoker_->RunUntil([&] { return job.Done(); }));
    job.Wait();
  }

  // The starting point for tests that need a filled list. It leaves one GET in the server's
  // record, which the request checks below count in.
  void Loaded() {
    Answer("GET", kDevicesPath, ScriptedAnswer::Json(200, DevicesJson(kNow)));
    Settle(Flow().LoadAsync());
    ASSERT_EQ(Flow().Rows().size(), 3u);
  }

  // Posted work may still refer to the flow, so it runs first. The flow must then go before the
  // base class ends the keeper, because SharedKeeper hands out a pointer that doesn't own it.
  void TearDown() override {
    invoker_->RunPending();
    flow_.reset();
    BearerCallFixture::TearDown();
  }

  std::shared_ptr<tests::ManualInvoker> invoker_ = std::make_shared<tests::ManualInvoker>();
  std::unique_ptr<DevicesFlow> flow_;
};

TEST_F(DevicesFlowTest, LoadListsTheDevicesInTheServicesOrder) {
  SignedIn();
  Answer("GET", kDevicesPath, ScriptedAnswer::Json(200, DevicesJson(kNow)));
  bool done = false;
  const base::Job job = Flow().LoadAsync({}, [&] { done = true; });
  // Both flags are set before LoadAsync returns, so the page can show them without waiting for the
  // invoker.
  EXPECT_TRUE(Flow().Busy());
  EXPECT_TRUE(Flow().Loading());
  Settle(job);

  // The device's own row says "now" although its time is 5000 s old, which would otherwise read as
  // 1 hour ago.
  EXPECT_EQ(Flow().Rows(), (std::vector<DeviceRow>{
                               {kSessionA, "macOS \u00B7 Ayla's laptop", "Last used now", true},
                               {kOther, "Linux \u00B7 deck", "Last used 1 minute ago", false},
                               {kSessionB, "steamdeck \u00B7 Unnamed device", "Last used 7 Jan", false},
                           }));
  EXPECT_TRUE(Flow().Loaded());
  EXPECT_FALSE(Flow().Busy());
  EXPECT_FALSE(Flow().Loading());
  EXPECT_TRUE(done);
  EXPECT_EQ(RequestsTo(kDevicesPath)[0].Header("Authorization"), "Bearer tok-1");
}

TEST_F(DevicesFlowTest, ARefusedTokenIsRefreshedOnceForTheLoad) {
  SignedIn();
  AnswerInTurn("GET", kDevicesPath, {TokenRefused(), ScriptedAnswer::Json(200, DevicesJson(kNow))});
  Answer("POST", kRefreshPath, Refreshed("tok-2"));
  Settle(Flow().LoadAsync());
  // Exactly one refresh lies between the refused request and its repetition.
  EXPECT_EQ(Sequence(), (std::vector<std::string>{"GET /api/v1/account/devices", "POST /api/v1/auth/account/refresh",
                                                  "GET /api/v1/account/devices"}));
  EXPECT_EQ(Flow().Rows().size(), 3u);
}

// A refusal by the service clears rows that were already shown; compare the keeper's failure
// further down, which leaves them.
TEST_F(DevicesFlowTest, AFailedLoadEmptiesTheListWithItsWords) {
  SignedIn();
  Loaded();
  Answer("GET", kDevicesPath, ScriptedAnswer::Json(403, Refusal("banned")));
  Settle(Flow().LoadAsync());
  EXPECT_TRUE(Flow().Rows().empty());
  EXPECT_FALSE(Flow().Loaded());
  EXPECT_EQ(Flow().Problem(), "This account is banned.");
}

TEST_F(DevicesFlowTest, ATokenRefusedAgainIsAProblemThatKeepsTheSignIn) {
  auto keeper = SignedIn();
  // This route refuses each request, so the retry with tok-2 fails as well. The flow reports that
  // and stops, without treating the session as over.
  Answer("GET", kDevicesPath, TokenRefused());
  Answer("POST", kRefreshPath, Refreshed("tok-2"));
  Settle(Flow().LoadAsync());
  EXPECT_EQ(Flow().Problem(), "The server didn't accept your sign-in. Try again in a minute.");
  EXPECT_FALSE(Flow().Ended());
  EXPECT_NE(keeper->Current(), nullptr);
}

TEST_F(DevicesFlowTest, WithoutASessionTheFlowEndsAndRefusesUntilReset) {
  // A keeper that never adopted a login has no session, so the flow ends before anything is sent.
  SharedKeeper();
  Settle(Flow().LoadAsync());
  EXPECT_TRUE(Flow().Ended());
  EXPECT_EQ(Flow().EndedMessage(), "Your sign-in has ended. Sign in again.");
  EXPECT_TRUE(server_->Requests().empty());

  SignedIn();
  bool done = false;
  // Signing in again doesn't revive an ended flow; only Reset does. The job is finished at once,
  // but its done callback may still wait in the invoker, hence RunPending before the check.
  const base::Job refused = Flow().LoadAsync({}, [&] { done = true; });
  EXPECT_TRUE(refused.Done());
  EXPECT_FALSE(Flow().Busy());
  invoker_->RunPending();
  EXPECT_TRUE(done) << "a refused operation still says it is done";

  Flow().Reset();
  EXPECT_FALSE(Flow().Ended());
  EXPECT_EQ(Flow().EndedMessage(), "");
  Loaded();
}

TEST_F(DevicesFlowTest, AKeeperThatCantRefreshLeavesTheListAsItWas) {
  SignedIn();
  Loaded();
  // 100 s of the token's hour are left, too few for the keeper, so it has to refresh before the
  // list can be asked for.
  Advance(3500s);  // the access token is no longer fresh
  Answer("POST", kRefreshPath, ScriptedAnswer::Json(503, Refusal("busy")));
  Settle(Flow().LoadAsync());
  EXPECT_EQ(Flow().Problem(), "The server can't sign you in right now. Try again in a minute.");
  EXPECT_EQ(Flow().Rows().size(), 3u);
  EXPECT_TRUE(Flow().Loaded());
  // The single request is the one from Loaded; without a token the second load never reached the
  // list route.
  EXPECT_EQ(RequestsTo(kDevicesPath).size(), 1u);
}

TEST_F(DevicesFlowTest, AResetDuringALoadDropsItsAnswer) {
  SignedIn();
  HeldAnswer devices(*server_, "GET", kDevicesPath, ScriptedAnswer::Json(200, DevicesJson(kNow)));
  const base::Job stale = Flow().LoadAsync();
  // Makes sure the load is really under way, so that Reset meets an operation waiting for its
  // answer and not one yet to start.
  ASSERT_TRUE(server_->WaitForRequests(1));
  Flow().Reset();
  EXPECT_FALSE(Flow().Busy());

  // A new operation may start at once; the old one's end must not clear its busy flag.
  HeldAnswer everywhere(*server_, "POST", kEverywherePath, ScriptedAnswer::Json(500, Refusal("busy")));
  const base::Job current = Flow().SignOutEverywhereAsync();
  // The old answer arrives while the sign-out is still held, which is the overlap this test is
  // about.
  devices.Release();
  Settle(stale);
  EXPECT_TRUE(Flow().Rows().empty());
  EXPECT_FALSE(Flow().Loaded());
  EXPECT_TRUE(Flow().Busy()) << "still the sign-out's";

  everywhere.Release();
  Settle(current);
  EXPECT_FALSE(Flow().Busy());
  // The word "busy" decides the text here, not the status: a bare 500 gets other words in
  // AFailedSignOutKeepsTheRow.
  EXPECT_EQ(Flow().Problem(), "The server can't sign you in right now. Try again in a minute.");
}

TEST_F(DevicesFlowTest, ABusyFlowRefusesASecondOperation) {
  SignedIn();
  HeldAnswer devices(*server_, "GET", kDevicesPath, ScriptedAnswer::Json(200, DevicesJson(kNow)));
  const base::Job load = Flow().LoadAsync();
  // A refused call returns a finished job and sets no problem text, so the running load's state
  // isn't disturbed.
  EXPECT_TRUE(Flow().SignOutEverywhereAsync().Done());
  EXPECT_TRUE(Flow().NewRecoveryCodesAsync("123456").Done());
  EXPECT_EQ(Flow().CodesProblem(), "");
  devices.Release();
  Settle(load);
  EXPECT_EQ(Sequence(), (std::vector<std::string>{"GET /api/v1/account/devices"}));
}

TEST_F(DevicesFlowTest, SigningOutAnotherDeviceRemovesItsRow) {
  SignedIn();
  Loaded();
  Answer("DELETE", std::string("/api/v1/account/devices/") + kOther, ScriptedAnswer::Text(204));
  Settle(Flow().SignOutAsync(kOther));
  // The note uses the title of the row, so it has to be taken before the row is removed.
  EXPECT_EQ(Flow().Note(), "Signed out Linux \u00B7 deck.");
  EXPECT_EQ(Flow().Rows().size(), 2u);
  for (const auto& row : Flow().Rows()) EXPECT_NE(row.SessionId, kOther);
}

// Nothing was loaded, so there is no title to use. A 200 with an empty object counts as success
// just like the 204 above.
TEST_F(DevicesFlowTest, ADeviceNoLongerListedIsNamedTheDevice) {
  SignedIn();
  Answer("DELETE", std::string("/api/v1/account/devices/") + kOther, ScriptedAnswer::Json(200, "{}"));
  Settle(Flow().SignOutAsync(kOther));
  EXPECT_EQ(Flow().Note(), "Signed out the device.");
}

// The service not knowing the session means the aim is already reached, so this 404 ends in a note
// and a removed row, not in a problem.
TEST_F(DevicesFlowTest, ADeviceAlreadySignedOutIsRemovedToo) {
  SignedIn();
  Loaded();
  Answer("DELETE", std::string("/api/v1/account/devices/") + kOther,
         ScriptedAnswer::Json(404, Refusal("device_not_found")));
  Settle(Flow().SignOutAsync(kOther));
  EXPECT_EQ(Flow().Note(), "That device was already signed out.");
  EXPECT_EQ(Flow().Rows().size(), 2u);
}

TEST_F(DevicesFlowTest, AFailedSignOutKeepsTheRow) {
  SignedIn();
  Loaded();
  Answer("DELETE", std::string("/api/v1/account/devices/") + kOther, ScriptedAnswer::Text(500));
  Settle(Flow().SignOutAsync(kOther));
  EXPECT_EQ(Flow().Problem(), "The server answered 500. Try again later.");
  EXPECT_EQ(Flow().Note(), "");
  EXPECT_EQ(Flow().Rows().size(), 3u);
}

TEST_F(DevicesFlowTest, AnIdThatIsNoSessionIdSendsNothing) {
  SignedIn();
  // Pasted into the DELETE path, this text would lead to a different route, so it has to be
  // stopped before a request is built.
  const std::string odd = "../../me?x=";
  std::string body = DevicesJson(kNow);
  body.replace(body.find(kOther), std::string(kOther).size(), odd);
  Answer("GET", kDevicesPath, ScriptedAnswer::Json(200, body));
  Settle(Flow().LoadAsync());
  Advance(3500s);  // asking for a token now would send a refresh
  Answer("POST", kRefreshPath, Refreshed("tok-2"));
  // Taken after the load, so any refresh or DELETE that follows would raise the count.
  const std::size_t before = server_->Requests().size();

  // The second id is kOther in capitals: the check accepts only the lower-case form.
  for (const std::string& id : {odd, std::string("3F2504E0-4F89-41D3-9A0C-0305E82C3301")}) {
    Settle(Flow().SignOutAsync(id));
    EXPECT_EQ(Flow().Note(), "That device was already signed out.") << id;
  }
  EXPECT_EQ(server_->Requests().size(), before);
  // The listed odd id lost its row; the capital one had none, so two of three remain.
  EXPECT_EQ(Flow().Rows().size(), 2u);
}

TEST_F(DevicesFlowTest, SigningOutThisDeviceEndsTheFlowEvenWhenTheServiceCantBeReached) {
  auto keeper = SignedIn();
  Loaded();
  auto gone = ScriptedAnswer::Text(200);
  // The server drops the connection, so the revocation never gets an answer, yet the local sign-in
  // must still end.
  gone.CloseWithoutAnswer = true;
  Answer("DELETE", std::string("/api/v1/account/devices/") + kSessionA, gone);
  Settle(Flow().SignOutAsync(kSessionA));
  EXPECT_TRUE(Flow().Ended());
  EXPECT_EQ(Flow().EndedMessage(), "You signed this device out. Sign in again to play.");
  EXPECT_TRUE(Flow().Rows().empty());
  EXPECT_EQ(keeper->Current(), nullptr);
  // Asks for at least one request, not for an exact number.
  EXPECT_FALSE(RequestsTo(std::string("/api/v1/account/devices/") + kSessionA).empty()) << "the keeper revoked it";
}

TEST_F(DevicesFlowTest, SigningOutEverywhereEndsTheFlowWithoutAnotherRevocation) {
  auto keeper = SignedIn();
  Loaded();
  Answer("POST", kEverywherePath, ScriptedAnswer::Text(204));
  Settle(Flow().SignOutEverywhereAsync());
  EXPECT_TRUE(Flow().Ended());
  EXPECT_EQ(Flow().EndedMessage(), "You signed out everywhere. Sign in again to play.");
  EXPECT_EQ(keeper->Current(), nullptr);
  // The full sequence shows that no DELETE for this session follows; the sign-out everywhere
  // already covered it.
  EXPECT_EQ(Sequence(),
            (std::vector<std::string>{"GET /api/v1/account/devices", "POST /api/v1/account/devices/sign-out-everywhere"}));
}

// The session is given up only after the service agrees; a refusal leaves both flow and keeper
// signed in.
TEST_F(DevicesFlowTest, AFailedSignOutEverywhereKeepsTheSession) {
  auto keeper = SignedIn();
  Answer("POST", kEverywherePath, ScriptedAnswer::Json(403, Refusal("banned")));
  Settle(Flow().SignOutEverywhereAsync());
  EXPECT_FALSE(Flow().Ended());
  EXPECT_EQ(Flow().Problem(), "This account is banned.");
  EXPECT_NE(keeper->Current(), nullptr);
}

TEST_F(DevicesFlowTest, NewRecoveryCodesComeWithTheUsername) {
  SignedIn();
  Answer("POST", kCodesPath, ScriptedAnswer::Json(200, R"({"recovery_codes":["aaaa-1111","bbbb-2222"]})"));
  // Blanks and hyphens are taken out before sending, so the body carries 123456.
  Settle(Flow().NewRecoveryCodesAsync(" 123-456 "));
  EXPECT_EQ(Flow().RecoveryCodes(), (std::vector<std::string>{"aaaa-1111", "bbbb-2222"}));
  EXPECT_EQ(Flow().CodesUsername(), "ayla");
  EXPECT_EQ(Flow().CodesProblem(), "");
  EXPECT_EQ(RequestsTo(kCodesPath)[0].Body, R"({"code":"123456"})");

  // Forgetting drops the username together with the codes, so neither stays behind in the flow.
  Flow().ForgetCodes();
  EXPECT_TRUE(Flow().RecoveryCodes().empty());
  EXPECT_EQ(Flow().CodesUsername(), "");
}

TEST_F(DevicesFlowTest, ACodeThatIsNotSixDigitsSendsNothing) {
  SignedIn();
  // The check comes before any request, and the flow doesn't stay busy after it.
  Settle(Flow().NewRecoveryCodesAsync("12345a"));
  EXPECT_EQ(Flow().CodesProblem(), "Enter the 6 digits your authenticator app shows.");
  EXPECT_FALSE(Flow().Busy());
  EXPECT_TRUE(server_->Requests().empty());
}

TEST_F(DevicesFlowTest, NoTokenForTheCodesIsACodesProblem) {
  // With 100 s left the token needs a refresh, which the 503 prevents. The reason must land beside
  // the codes form and not in the list's Problem.
  SharedKeeper()->AdoptAsync(Login("stale", kNow + 100), "ayla", false, {});
  Answer("POST", kRefreshPath, ScriptedAnswer::Json(503, Refusal("busy")));
  Settle(Flow().NewRecoveryCodesAsync("123456"));
  EXPECT_EQ(Flow().CodesProblem(), "The server can't sign you in right now. Try again in a minute.");
  EXPECT_EQ(Flow().Problem(), "");
}

// One answer of the codes route and the exact text it must lead to.
struct CodesCase {
  const char* name;
  ScriptedAnswer answer;
  const char* problem;
};

// Names the case in test listings.
void PrintTo(const CodesCase& c, std::ostream* os) { *os << c.name; }

// DevicesFlowTest already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class RecoveryCodesAnswerTest : public DevicesFlowTest, public ::testing::WithParamInterface<CodesCase> {};

TEST_P(RecoveryCodesAnswerTest, AnAnswerWithoutUsableCodesShowsNone) {
  SignedIn();
  Answer("POST", kCodesPath, GetParam().answer);
  Settle(Flow().NewRecoveryCodesAsync("123456"));
  EXPECT_EQ(Flow().CodesProblem(), GetParam().problem);
  EXPECT_TRUE(Flow().RecoveryCodes().empty());
}

// The word goes into the JSON without escaping, so it must not contain quotes or backslashes.
ScriptedAnswer RefusedWith(int status, const std::string& word) {
  return ScriptedAnswer::Json(status, R"({"error":")" + word + R"("})");
}

// Expected where a 200 came without usable codes: the service may already have replaced the old
// ones, so the user is told to ask again.
constexpr const char* kUnreadable =
    "The server's answer couldn't be read, and your old recovery codes may no longer work. Ask for new ones again.";

// One empty code spoils the whole list, since showing the other two would hide the loss. An
// unreadable 201 gets the plain text without the warning about old codes. "invalid_code" means a
// wrong code only together with 401; with 400 it is reported as a general refusal.
INSTANTIATE_TEST_SUITE_P(
    Table, RecoveryCodesAnswerTest,
    ::testing::Values(
        CodesCase{"OneEmptyCode", ScriptedAnswer::Json(200, R"({"recovery_codes":["aaaa","","cccc"]})"), kUnreadable},
        CodesCase{"NoCodes", ScriptedAnswer::Json(200, R"({"recovery_codes":[]})"), kUnreadable},
        CodesCase{"NoList", ScriptedAnswer::Json(200, "{}"), kUnreadable},
        CodesCase{"UnreadableBody", ScriptedAnswer::Json(200, "{\"recovery_codes\":"), kUnreadable},
        CodesCase{"UnreadableBodyOfAnotherSuccess", ScriptedAnswer::Json(201, "not json"),
                  "The server's answer couldn't be read."},
        CodesCase{"WrongCode", RefusedWith(401, "invalid_code"),
                  "That code didn't work. Check your authenticator and try again."},
        CodesCase{"InvalidCodeWithAnotherStatus", RefusedWith(400, "invalid_code"),
                  "The server refused (invalid_code)."},
        CodesCase{"RateLimited", RefusedWith(429, "rate_limited"), "Too many tries. Try again later."},
        CodesCase{"Banned", RefusedWith(403, "banned"), "This account is banned."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DevicesFlowIsCodeTest, SixAsciiDigitsOnceBlanksAndHyphensAreGone) {
  // The code is treated as text, so leading zeros count as digits.
  for (const char* yes : {"123456", "123 456", "12-34-56", " 1 2 3 - 4 5 6 ", "000000"}) {
    EXPECT_TRUE(DevicesFlow::IsCode(yes)) << yes;
  }
  // Only blanks and hyphens are removed; a tab or an underscore makes the code invalid. The last
  // entry starts with a full-width digit one, and its literal is split because the hex escape
  // would otherwise swallow the digits after it.
  for (const char* no : {"", "12345", "1234567", "12345a", "123\t456", "123_456", "\xEF\xBC\x91" "23456"}) {
    EXPECT_FALSE(DevicesFlow::IsCode(no)) << no;
  }
}

}  // namespace
}  // namespace velkorand::launcher::core::account
