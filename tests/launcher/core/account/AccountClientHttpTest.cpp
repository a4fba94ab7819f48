// The account client against a real HTTPS server on loopback: what goes on the wire for each
// operation, and every row of the client's failure table.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "launcher/core/account/AccountClient.h"
#include "launcher/core/base/Cancelled.h"
#include "tests/launcher/core/account/AccountHttpFixture.h"
#include "tests/support/LogLines.h"
#include "tests/support/FakeClock.h"
#include "tests/support/RedirectFollowingHandler.h"
#include "tests/support/TestHttpsServer.h"

namespace velkorand::launcher::core::account {
namespace {

using namespace std::chrono_literals;
using tests::RecordedRequest;
using tests::ScriptedAnswer;
using tests::TestHttpsServer;

// Runs the account client against a scripted HTTPS server on loopback and checks both ends: the
// request the server recorded, and the result and log lines the client gave. The first tests pin
// down method, path, headers and body of each operation, the next how answers are read, and the
// rest how failures are sorted into refusals, unreachable servers and cancellation. Calls block
// until their result is there, so a test can look at the server and the log straight after. This
// id is a well-formed one that the client accepts.
constexpr const char* kSession = "0f8fad5b-d9cb-469f-a165-70867728950e";

// A body every reader accepts: readers ignore keys they do not know.
const std::string kEverything =
    std::string(R"({"challenge":"c","enrol":true,"player_id":"p","token":"t","expires_at":1800000600,)") +
    R"("refresh_token":"r","session_id":")" + kSession + R"(","session_expires_at":1800086400,)" +
    R"("enrol_token":"e","secret":"S","otpauth_uri":"otpauth://totp/x","recovery_codes":["a","b"],)" +
    R"("signup_token":"st","signup_step":2,"devices":[],"resume_challenge":"rc","code":"email",)" +
    R"("username":"u","channels":[],"servers":[]})";

// Holds the server, the clock, the log and the client of one test. The client is declared after
// the three it uses, so it is destroyed before them.
class AccountClientHttpTest : public ::testing::Test {
 protected:
  // Makes a new client and destroys the one before, so a reference from an earlier call is no
  // longer valid. An empty origin means the fixture's own server.
  AccountClient& Client(std::chrono::milliseconds timeout = 30s, std::string origin = {}) {
    client_ = std::make_unique<AccountClient>(AccountHttpFixture::Handler(), origin.empty() ? server_.Origin() : origin,
                                              38, lines_.Sink(), wall_.Function(), timeout);
    return *client_;
  }

  // Scripts one fixed answer for a method and path. Calling it again for the same pair replaces
  // the answer, which lets one test walk through several.
  void Answer(const std::string& method, const std::string& path, ScriptedAnswer answer) {
    server_.On(method, path, [answer](const RecordedRequest&) { return answer; });
  }

  TestHttpsServer server_{AccountHttpFixture::Served()};
  // This is 15 January 2027, 08:00:00 UTC, the same moment as most Date headers below. With both
  // equal the client logs no line about the clock.
  tests::FakeWallClock wall_{std::chrono::system_clock::time_point(1'800'000'000s)};
  tests::LogLines lines_;
  std::unique_ptr<AccountClient> client_;
  // Its token goes into nearly every call. Once stopped it can't be used again, so a test that
  // needs another cancellation makes its own source.
  std::stop_source stop_;
};

// ---- what each operation sends ----

struct Sent {
  const char* name;
  // Makes the call and drops the result, since this table is about what was sent.
  std::function<void(AccountClient&, std::stop_token)> call;
  const char* method;
  std::string path;
  // True when the request must carry the access token. When false, the header must be missing
  // altogether.
  bool bearer;
  // Compared byte for byte, so the order of the keys and the escaping count too. Without a value,
  // no body may be sent.
  std::optional<std::string> body;
};

TEST_F(AccountClientHttpTest, EveryOperationSendsItsMethodPathHeadersAndExactBody) {
  // One body serves all operations, because each reader takes its own keys and ignores the others.
  server_.OnAny([](const RecordedRequest&) { return ScriptedAnswer::Json(200, kEverything); });
  AccountClient& client = Client();
  // The operations that take a device send its two fields after the remember flag, in this order.
  const DeviceIdentity device{"Studio Mac", "macos"};
  const std::vector<std::uint8_t> report = {'{', '"', 'r', '"', ':', '1', '}'};
  // A quote in the password must arrive as a JSON escape, an empty device name is still sent, and
  // an optional value that isn't given is left out of the body, as in ResetConfirm. The install
  // report goes out as the given bytes.
  const std::vector<Sent> table = {
      {"Password", [](auto& c, auto s) { c.PasswordAsync("a@b.c", "pw\"1", s); }, "POST",
       "/api/v1/auth/account/password", false, R"({"username":"a@b.c","password":"pw\u00221"})"},
      {"SecondFactor", [&](auto& c, auto s) { c.SecondFactorAsync("ch", "123456", device, true, s); }, "POST",
       "/api/v1/auth/account/second-factor", false,
       R"({"challenge":"ch","code":"123456","remember":true,"device_name":"Studio Mac","platform":"macos"})"},
      {"RecoveryCode", [&](auto& c, auto s) { c.RecoveryCodeAsync("ch", "abcd-efgh", device, false, s); }, "POST",
       "/api/v1/auth/account/second-factor", false,
       R"({"challenge":"ch","recovery_code":"abcd-efgh","remember":false,"device_name":"Studio Mac","platform":"macos"})"},
      {"EnrolmentCode", [](auto& c, auto s) { c.EnrolmentCodeAsync("ch", "EN-1", s); }, "POST",
       "/api/v1/auth/account/second-factor", false, R"({"challenge":"ch","enrolment_code":"EN-1"})"},
      {"EnrolTotp", [](auto& c, auto s) { c.EnrolTotpAsync("et", s); }, "POST", "/api/v1/auth/account/enrol/totp",
       false, R"({"enrol_token":"et"})"},
      {"EnrolTotpConfirm", [](auto& c, auto s) { c.EnrolTotpConfirmAsync("et", "111222", s); }, "POST",
       "/api/v1/auth/account/enrol/totp/confirm", false, R"({"enrol_token":"et","code":"111222"})"},
      {"EnrolRecoveryCodes", [](auto& c, auto s) { c.EnrolRecoveryCodesAsync("et", s); }, "POST",
       "/api/v1/auth/account/enrol/recovery-codes", false, R"({"enrol_token":"et"})"},
      {"EnrolComplete", [&](auto& c, auto s) { c.EnrolCompleteAsync("et", device, true, s); }, "POST",
       "/api/v1/auth/account/enrol/complete", false,
       R"({"enrol_token":"et","remember":true,"device_name":"Studio Mac","platform":"macos"})"},
      {"Signup", [](auto& c, auto s) { c.SignupAsync("inv", "ana", "a@b.c", "pw", s); }, "POST",
       "/api/v1/account/signup", false, R"({"invite":"inv","username":"ana","email":"a@b.c","password":"pw"})"},
      {"VerifyEmail", [](auto& c, auto s) { c.VerifyEmailAsync("st", "12345678", s); }, "POST",
       "/api/v1/account/signup/verify-email", false, R"({"signup_token":"st","code":"12345678"})"},
      {"Resend", [](auto& c, auto s) { c.ResendAsync("st", s); }, "POST", "/api/v1/account/signup/resend", false,
       R"({"signup_token":"st"})"},
      {"SignupTotp", [](auto& c, auto s) { c.SignupTotpAsync("st", s); }, "POST", "/api/v1/account/signup/totp",
       false, R"({"signup_token":"st"})"},
      {"SignupTotpConfirm", [](auto& c, auto s) { c.SignupTotpConfirmAsync("st", "333444", s); }, "POST",
       "/api/v1/account/signup/totp/confirm", false, R"({"signup_token":"st","code":"333444"})"},
      {"SignupRecoveryCodes", [](auto& c, auto s) { c.SignupRecoveryCodesAsync("st", s); }, "POST",
       "/api/v1/account/signup/recovery-codes", false, R"({"signup_token":"st"})"},
      {"SignupComplete", [](auto& c, auto s) { c.SignupCompleteAsync("st", DeviceIdentity{"", "linux"}, false, s); },
       "POST", "/api/v1/account/signup/complete", false,
       R"({"signup_token":"st","remember":false,"device_name":"","platform":"linux"})"},
      {"Resume", [](auto& c, auto s) { c.ResumeAsync("a@b.c", "pw", s); }, "POST", "/api/v1/account/signup/resume",
       false, R"({"username":"a@b.c","password":"pw"})"},
      {"ResumeConfirm", [](auto& c, auto s) { c.ResumeConfirmAsync("rc", "55667788", s); }, "POST",
       "/api/v1/account/signup/resume/confirm", false, R"({"resume_challenge":"rc","code":"55667788"})"},
      {"ResetRequest", [](auto& c, auto s) { c.ResetRequestAsync("a@b.c", s); }, "POST",
       "/api/v1/account/reset/request", false, R"({"email":"a@b.c"})"},
      {"ResetConfirm", [](auto& c, auto s) { c.ResetConfirmAsync("a@b.c", "12345678", std::nullopt, "rec-1", "new", s); },
       "POST", "/api/v1/account/reset/confirm", false,
       R"({"email":"a@b.c","code":"12345678","recovery_code":"rec-1","new_password":"new"})"},
      {"Refresh", [](auto& c, auto s) { c.RefreshAsync("rt", s, "none held"); }, "POST",
       "/api/v1/auth/account/refresh", false, R"({"refresh_token":"rt"})"},
      {"Devices", [](auto& c, auto s) { c.DevicesAsync("AT", s); }, "GET", "/api/v1/account/devices", true,
       std::nullopt},
      {"SignOut", [](auto& c, auto s) { c.SignOutAsync("AT", kSession, s); }, "DELETE",
       std::string("/api/v1/account/devices/") + kSession, true, std::nullopt},
      {"DownloadToken", [](auto& c, auto s) { c.DownloadTokenAsync("AT", "https://dl.example", s); }, "POST",
       "/api/v1/auth/account/download-token", true, R"({"origin":"https://dl.example"})"},
      {"ServerToken", [](auto& c, auto s) { c.ServerTokenAsync("AT", "eu-1", s, "4 m 0 s left"); }, "POST",
       "/api/v1/auth/account/server-token", true, R"({"server_id":"eu-1"})"},
      {"NewRecoveryCodes", [](auto& c, auto s) { c.NewRecoveryCodesAsync("AT", "123456", s); }, "POST",
       "/api/v1/account/recovery-codes", true, R"({"code":"123456"})"},
      {"SignOutEverywhere", [](auto& c, auto s) { c.SignOutEverywhereAsync("AT", s); }, "POST",
       "/api/v1/account/devices/sign-out-everywhere", true, std::nullopt},
      {"Me", [](auto& c, auto s) { c.MeAsync("AT", s); }, "GET", "/api/v1/account/me", true, std::nullopt},
      {"RedeemGrantCode", [](auto& c, auto s) { c.RedeemGrantCodeAsync("AT", "GIFT-1", s); }, "POST",
       "/api/v1/account/grant-codes/redeem", true, R"({"code":"GIFT-1"})"},
      {"InstallReport", [&](auto& c, auto s) { c.InstallReportAsync("AT", report, s); }, "POST",
       "/api/v1/auth/account/install-report", true, R"({"r":1})"},
  };
  // The log checks below pick lines by row number, so a row added in the middle moves them.
  ASSERT_EQ(table.size(), 29u);
  for (std::size_t i = 0; i < table.size(); ++i) {
    const Sent& row = table[i];
    row.call(client, stop_.get_token());
    const auto requests = server_.Requests();
    // Exactly one request per operation. It must stop the test, because the last request would
    // otherwise belong to another row.
    ASSERT_EQ(requests.size(), i + 1) << row.name;
    const RecordedRequest& request = requests.back();
    EXPECT_EQ(request.Method, row.method) << row.name;
    EXPECT_EQ(request.Target, row.path) << row.name;
    EXPECT_EQ(request.Version, "HTTP/1.1") << row.name;
    EXPECT_EQ(request.Header("X-Launcher-Build"), "38") << row.name;
    // Comparing with an empty optional checks that the operations without a token send no
    // Authorization header, not even an empty one.
    EXPECT_EQ(request.Header("Authorization"), row.bearer ? std::optional<std::string>("Bearer AT") : std::nullopt)
        << row.name;
    if (row.body) {
      EXPECT_EQ(request.Body, *row.body) << row.name;
      EXPECT_EQ(request.Header("Content-Type"), "application/json") << row.name;
    } else {
      EXPECT_EQ(request.Body, "") << row.name;
      EXPECT_EQ(request.Header("Content-Type"), std::nullopt) << row.name;
      // A request without a body may leave the length out or send 0.
      EXPECT_EQ(request.Header("Content-Length").value_or("0"), "0") << row.name;
    }
  }
  const auto lines = lines_.Take();
  // One line per operation and nothing else, so no warning about the clock came in between.
  ASSERT_EQ(lines.size(), 29u);
  EXPECT_EQ(lines[0], "[ACCOUNT] POST /api/v1/auth/account/password: 200");
  // The note handed to the call appears in brackets after the path, and a call without one has no
  // brackets.
  EXPECT_EQ(lines[19], "[ACCOUNT] POST /api/v1/auth/account/refresh (none held): 200");
  // The path is logged with a placeholder where the session id was.
  EXPECT_EQ(lines[21], "[ACCOUNT] DELETE /api/v1/account/devices/{session_id}: 200");
  EXPECT_EQ(lines[22], "[ACCOUNT] POST /api/v1/auth/account/download-token: 200");
  EXPECT_EQ(lines[23], "[ACCOUNT] POST /api/v1/auth/account/server-token (4 m 0 s left): 200");
  for (const std::string& line : lines) {
    // The two capitals can't turn up by chance, since neither the tag, the methods nor the
    // lower-case paths contain them.
    EXPECT_EQ(line.find("AT"), std::string::npos) << line;  // no token in any line
  }
}

TEST_F(AccountClientHttpTest, OriginWithTrailingSlashGivesNoDoubleSlash) {
  server_.OnAny([](const RecordedRequest&) { return ScriptedAnswer::Json(200, kEverything); });
  // The origin's slash and the one that starts each path must become a single slash.
  AccountClient& client = Client(30s, server_.Origin() + "/");
  EXPECT_TRUE(client.MeAsync("AT", stop_.get_token()).IsOk());
  ASSERT_EQ(server_.Requests().size(), 1u);
  EXPECT_EQ(server_.Requests()[0].Target, "/api/v1/account/me");
}

TEST_F(AccountClientHttpTest, SignOutWithAMalformedIdSendsNothing) {
  AccountClient& client = Client();
  // The id would be put into the path, so anything but a lower-case UUID is stopped, including a
  // good id with something after it.
  for (const std::string id : {"0F8FAD5B-D9CB-469F-A165-70867728950E", "../me", "", "0f8fad5b-d9cb-469f-a165-70867728950e/x"}) {
    const auto result = client.SignOutAsync("AT", id, stop_.get_token());
    // The client answers by itself, with the same kind of refusal as for a device the server
    // doesn't know.
    EXPECT_EQ(result, AccountResult<Empty>::Refused(404, "device_not_found", "")) << id;
  }
  EXPECT_TRUE(server_.Requests().empty());
  // Nothing was sent, so nothing is logged either.
  EXPECT_TRUE(lines_.Take().empty());
}

TEST_F(AccountClientHttpTest, AnswersAreParsedAndCarryTheServersDate) {
  Answer("POST", "/api/v1/auth/account/refresh",
         ScriptedAnswer::Json(200, kEverything).With("Date", "Fri, 15 Jan 2027 08:00:00 GMT"));
  // The header's time is 1,800,000,000 and the clock here shows 150 less, which gives the 2 m 30 s
  // in the log.
  wall_.Set(std::chrono::system_clock::time_point(1'799'999'850s));  // 150 s behind the server
  const auto result = Client().RefreshAsync("rt", stop_.get_token());
  ASSERT_TRUE(result.IsOk());
  const auto date = std::chrono::system_clock::time_point(1'800'000'000s);
  EXPECT_EQ(result.Status, 200);
  EXPECT_EQ(result.ServerDate, date);
  // The date is set on the result and also inside the value, so code that is handed only the value
  // can still use it.
  EXPECT_EQ(result.Value->ServerDate, date);
  EXPECT_EQ(result.Value->Token, "t");
  EXPECT_EQ(result.Value->SessionExpiresAt, 1800086400);
  // The clock line comes before the line of the operation that revealed it.
  EXPECT_EQ(lines_.Take(), (std::vector<std::string>{
                               "[ACCOUNT] clock: this computer's clock is 2 m 30 s behind the server's (its Date header)",
                               "[ACCOUNT] POST /api/v1/auth/account/refresh: 200"}));
}

TEST_F(AccountClientHttpTest, AnUnreadableDateCountsAsAbsentAndRefusalsCarryTheDate) {
  AccountClient& client = Client();
  Answer("POST", "/api/v1/auth/account/refresh",
         ScriptedAnswer::Json(200, kEverything).With("Date", "15/01/2027 08:00:00"));
  // The answer itself is good, so a date in the wrong form costs nothing but the date.
  const auto undated = client.RefreshAsync("rt", stop_.get_token());
  ASSERT_TRUE(undated.IsOk());
  EXPECT_FALSE(undated.ServerDate);
  EXPECT_FALSE(undated.Value->ServerDate);

  Answer("POST", "/api/v1/auth/account/refresh",
         ScriptedAnswer::Json(401, R"({"error":"session_revoked"})").With("Date", "Fri, 15 Jan 2027 08:00:00 GMT"));
  const auto refused = client.RefreshAsync("rt", stop_.get_token());
  EXPECT_EQ(refused.Kind, AccountResultKind::Refused);
  EXPECT_EQ(refused.Word, "session_revoked");
  // A refusal carries the server's time as well, not only a success.
  EXPECT_EQ(refused.ServerDate, std::chrono::system_clock::time_point(1'800'000'000s));
}

TEST_F(AccountClientHttpTest, ADateCenturiesAwayIsLoggedWhole) {
  // The date lies 2,542,080 hours before 1970 and the clock 500,000 hours after it, which makes
  // the 3,042,080 in the log. As nanoseconds that is about 1.1e19, more than a signed 64-bit count
  // can hold, although each of the two times would fit.
  Answer("POST", "/api/v1/account/reset/request",
         ScriptedAnswer::Json(200, "{}").With("Date", "Mon, 01 Jan 1680 00:00:00 GMT"));
  const auto result = Client().ResetRequestAsync("a@b.c", stop_.get_token());
  ASSERT_TRUE(result.IsOk());
  EXPECT_EQ(result.ServerDate, std::chrono::system_clock::time_point(-9'151'488'000s));
  EXPECT_EQ(lines_.Take(),
            (std::vector<std::string>{
                "[ACCOUNT] clock: this computer's clock is 3042080 h 0 m 0 s ahead of the server's (its Date header)",
                "[ACCOUNT] POST /api/v1/account/reset/request: 200"}));
}

TEST_F(AccountClientHttpTest, MeIsFilteredIntoGrants) {
  Answer("GET", "/api/v1/account/me",
         ScriptedAnswer::Json(200, R"({"username":"ana","default_channel":"beta","channels":[)"
                                   R"({"id":"beta","downloads_origin":"https://dl.example"},)"
                                   R"({"id":"live","downloads_origin":"http://dl.example"}],"servers":[]})"));
  const auto result = Client().MeAsync("AT", stop_.get_token());
  ASSERT_TRUE(result.IsOk());
  EXPECT_EQ(result.Value->Username, "ana");
  EXPECT_EQ(result.Value->DefaultChannel, Channel::Beta);
  // The live channel is left out because its download origin is plain http. One bad channel
  // doesn't spoil the whole answer.
  EXPECT_EQ(result.Value->Channels, (std::vector<GrantedChannel>{{Channel::Beta, "https://dl.example"}}));
}

// ---- the failure table ----

struct Row {
  const char* name;
  ScriptedAnswer answer;
  // Decides which of the two texts the row is checked against. For an Ok row neither is compared.
  AccountResultKind kind;
  int status;
  // The refusal word for a Refused row and the message for an Unreachable one.
  std::string wordOrMessage;
  // What follows the path in the single log line, so even the wording after the status is fixed.
  std::string logEnding;
};

// Builds a JSON object of exactly the given size. The head must end inside an open string, and the
// size must be at least the head's length plus two. With the default head of 6 characters, 65536
// gives 6 + 65528 + 2.
std::string JsonOfSize(std::size_t size, const std::string& head = R"({"x":")") {
  return head + std::string(size - head.size() - 2, 'a') + "\"}";
}

TEST_F(AccountClientHttpTest, FailureTableForAnEmptyAnswer) {
  // The message for an answer that arrived but can't be used, in contrast to one that names the
  // status.
  const std::string unreadable = "The server's answer couldn't be read.";
  // The cap is 65536 bytes inclusive, and one byte more loses even a refusal's word. A 204 may
  // lack a body but a 200 may not. A 401 without a word is a refusal only with a Bearer challenge,
  // and a word in the body wins over that challenge.
  const std::vector<Row> rows = {
      {"exactly 65536 bytes", ScriptedAnswer::Json(200, JsonOfSize(65536)), AccountResultKind::Ok, 200, "", ": 200"},
      {"65537 bytes", ScriptedAnswer::Json(200, JsonOfSize(65537)), AccountResultKind::Unreachable, 200, unreadable,
       ": 200, answer too long or cut off"},
      {"65536 bytes on a refusal", ScriptedAnswer::Json(400, JsonOfSize(65536, R"({"error":"bad_input","x":")")),
       AccountResultKind::Refused, 400, "bad_input", ": 400 bad_input"},
      {"65537 bytes on a refusal", ScriptedAnswer::Json(400, JsonOfSize(65537, R"({"error":"bad_input","x":")")),
       AccountResultKind::Unreachable, 400, unreadable, ": 400, answer too long or cut off"},
      {"204 without a body", ScriptedAnswer::Text(204), AccountResultKind::Ok, 204, "", ": 204"},
      {"200 without a body", ScriptedAnswer::Text(200), AccountResultKind::Unreachable, 200, unreadable,
       ": 200, unreadable answer"},
      {"200 with an empty object", ScriptedAnswer::Json(200, "{}"), AccountResultKind::Ok, 200, "", ": 200"},
      {"200 with null", ScriptedAnswer::Json(200, "null"), AccountResultKind::Unreachable, 200, unreadable,
       ": 200, unreadable answer"},
      {"401 with a Bearer challenge", ScriptedAnswer::Text(401).With("WWW-Authenticate", "bearer realm=\"a, b\""),
       AccountResultKind::Refused, 401, "access_token_refused", ": 401 access_token_refused"},
      {"401 with Bearer as the second challenge",
       ScriptedAnswer::Text(401).With("WWW-Authenticate", "Basic realm=\"x, y\", Bearer"), AccountResultKind::Refused,
       401, "access_token_refused", ": 401 access_token_refused"},
      {"401 without a challenge", ScriptedAnswer::Text(401), AccountResultKind::Unreachable, 401,
       "The server answered 401. Try again later.", ": 401, no refusal word"},
      {"401 with a word", ScriptedAnswer::Json(401, R"({"error":"invalid_credentials"})").With("WWW-Authenticate", "Bearer"),
       AccountResultKind::Refused, 401, "invalid_credentials", ": 401 invalid_credentials"},
      {"HTML 502", ScriptedAnswer::Text(502, "<html><body>Bad Gateway</body></html>").With("Content-Type", "text/html"),
       AccountResultKind::Unreachable, 502, "The server answered 502. Try again later.", ": 502, no refusal word"},
      {"a word that cleans to nothing", ScriptedAnswer::Json(429, R"({"error":"RATE-LIMITED"})"),
       AccountResultKind::Unreachable, 429, "The server answered 429. Try again later.", ": 429, no refusal word"},
      {"a redirect is a refusal", ScriptedAnswer::Text(302).With("Location", "https://localhost:1/elsewhere"),
       AccountResultKind::Unreachable, 302, "The server answered 302. Try again later.", ": 302, no refusal word"},
  };
  AccountClient& client = Client();
  for (const Row& row : rows) {
    Answer("POST", "/api/v1/account/reset/request", row.answer);
    const auto result = client.ResetRequestAsync("a@b.c", stop_.get_token());
    EXPECT_EQ(result.Kind, row.kind) << row.name;
    // The status is kept for unreachable results too whenever an answer's head came in.
    EXPECT_EQ(result.Status, row.status) << row.name;
    if (row.kind == AccountResultKind::Refused) {
      EXPECT_EQ(result.Word, row.wordOrMessage) << row.name;
    }
    if (row.kind == AccountResultKind::Unreachable) {
      EXPECT_EQ(result.Message, row.wordOrMessage) << row.name;
    }
    // Taking the lines also empties the log, so each row sees only its own.
    EXPECT_EQ(lines_.Take(), std::vector<std::string>{"[ACCOUNT] POST /api/v1/account/reset/request" + row.logEnding})
        << row.name;
  }
  EXPECT_EQ(server_.Requests().size(), rows.size()) << "a redirect is never followed";
}

// A handler that follows redirects while it says it doesn't is caught by the address the answer
// came from, before its body or status is looked at.
TEST_F(AccountClientHttpTest, AnAnswerFromAnotherAddressIsRefusedAsRedirected) {
  const std::string redirected = "The server sent the launcher elsewhere, which it doesn't follow.";
  // Another path or an added query makes it another address, whatever the status or size of the
  // answer found there. A redirect back to the very same address ends where the request was meant
  // to go, so that answer counts.
  const struct {
    const char* Name;
    int Status;
    std::string Location;
    ScriptedAnswer Target;
    AccountResultKind Kind;
    // The status of the answer at the end of the redirect, not of the redirect itself.
    int ResultStatus;
    std::string Message;
    std::string LogEnding;
  } cases[] = {
      {"to a success", 302, "/elsewhere", ScriptedAnswer::Json(200, "{}"), AccountResultKind::Unreachable, 200,
       redirected, ": refused, redirected"},
      {"to a refusal", 307, "/elsewhere", ScriptedAnswer::Json(400, R"({"error":"bad_input"})"),
       AccountResultKind::Unreachable, 400, redirected, ": refused, redirected"},
      {"to a body over the cap", 301, "/elsewhere", ScriptedAnswer::Json(200, JsonOfSize(65537)),
       AccountResultKind::Unreachable, 200, redirected, ": refused, redirected"},
      {"to a query", 308, server_.Url("/api/v1/account/reset/request?from=launcher"),
       ScriptedAnswer::Json(200, "{}"), AccountResultKind::Unreachable, 200, redirected, ": refused, redirected"},
      {"to itself", 308, server_.Url("/api/v1/account/reset/request"), ScriptedAnswer::Json(200, "{}"),
       AccountResultKind::Ok, 200, "", ": 200"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Counted afresh for each case, so the first request always gets the redirect.
    std::atomic<int> asked{0};
    server_.On("POST", "/api/v1/account/reset/request", [&asked, &c](const RecordedRequest&) {
      // Needed for the redirect to itself, which asks this same path a second time and would
      // otherwise be sent round again.
      if (asked++ > 0) return c.Target;
      return ScriptedAnswer::Text(c.Status).With("Location", c.Location);
    });
    server_.On("POST", "/elsewhere", [&c](const RecordedRequest&) { return c.Target; });
    // Not the fixture's client, because the real handler has to be wrapped in one that follows
    // redirects.
    AccountClient client(
        std::make_unique<tests::RedirectFollowingHandler>(std::shared_ptr<net::IHttpHandler>(AccountHttpFixture::Handler())),
        server_.Origin(), 38, lines_.Sink(), wall_.Function());
    const auto result = client.ResetRequestAsync("a@b.c", stop_.get_token());
    EXPECT_EQ(result.Kind, c.Kind);
    EXPECT_EQ(result.Status, c.ResultStatus);
    EXPECT_EQ(result.Message, c.Message);
    // The log gives no status here, although the result holds one.
    EXPECT_EQ(lines_.Take(), std::vector<std::string>{"[ACCOUNT] POST /api/v1/account/reset/request" + c.LogEnding});
  }
}

TEST_F(AccountClientHttpTest, RefusalDetailsAreCleaned) {
  // In the raw string the backslashes are JSON escapes, so the line break and the tab appear only
  // once the body is parsed.
  Answer("POST", "/api/v1/account/grant-codes/redeem",
         ScriptedAnswer::Json(409, R"({"error":"Code-already_redeemed","detail":"Used\non\tMonday)" +
                                       std::string(400, '.') + R"("})"));
  const auto result = Client().RedeemGrantCodeAsync("AT", "GIFT", stop_.get_token());
  EXPECT_EQ(result.Kind, AccountResultKind::Refused);
  // The word goes through the same cleaning as elsewhere: the capital C and the hyphen are
  // dropped.
  EXPECT_EQ(result.Word, "odealready_redeemed");
  // 12 characters are left of the text and 288 full stops fill it up to the cap of 300.
  EXPECT_EQ(result.Detail, "UsedonMonday" + std::string(288, '.'));
  // The log names the word but not the detail.
  EXPECT_EQ(lines_.Take(), std::vector<std::string>{"[ACCOUNT] POST /api/v1/account/grant-codes/redeem: 409 odealready_redeemed"});
}

TEST_F(AccountClientHttpTest, UnusableSuccessesAreUnreadable) {
  AccountClient& client = Client();
  const std::string unreadable = "The server's answer couldn't be read.";
  Answer("POST", "/api/v1/auth/account/refresh",
         ScriptedAnswer::Json(200, R"({"token":"t","refresh_token":"r","session_id":"0F8FAD5B-D9CB-469F-A165-70867728950E"})"));
  // Everything is present, but the session id is in capitals and so isn't usable.
  EXPECT_EQ(client.RefreshAsync("rt", stop_.get_token()).Message, unreadable);
  Answer("POST", "/api/v1/auth/account/refresh",
         ScriptedAnswer::Json(200, R"({"token":"t","expires_at":"5","refresh_token":"r","session_id":")" + std::string(kSession) + "\"}"));
  // Here the session id is good and the expiry time is a string where a number is needed.
  EXPECT_EQ(client.RefreshAsync("rt", stop_.get_token()).Message, unreadable);
  Answer("POST", "/api/v1/auth/account/server-token", ScriptedAnswer::Json(200, R"({"token":"t","expires_at":0})"));
  // A server token must have a real expiry time, so 0 isn't accepted.
  EXPECT_EQ(client.ServerTokenAsync("AT", "eu", stop_.get_token()).Message, unreadable);
  Answer("POST", "/api/v1/auth/account/download-token", ScriptedAnswer::Json(200, R"({"token":"","expires_at":5})"));
  // The same holds for an empty token, even with a usable expiry time.
  EXPECT_EQ(client.DownloadTokenAsync("AT", "https://dl.example", stop_.get_token()).Message, unreadable);
  Answer("GET", "/api/v1/account/me", ScriptedAnswer::Json(200, R"({"username":"u","channels":[]})"));
  // The list of servers is missing, and an account answer needs it.
  EXPECT_EQ(client.MeAsync("AT", stop_.get_token()).Message, unreadable);
  Answer("GET", "/api/v1/account/devices", ScriptedAnswer::Json(200, R"({})"));
  // In contrast, a missing device list is read as a success.
  EXPECT_TRUE(client.DevicesAsync("AT", stop_.get_token()).IsOk());
}

TEST_F(AccountClientHttpTest, StallBeforeTheHeadersIsNoAnswer) {
  ScriptedAnswer stalled = ScriptedAnswer::Json(200, "{}");
  // The server takes the request and never answers, so only the client's own time-out can end the
  // call.
  stalled.StallBeforeHead = TestHttpsServer::kForever;
  Answer("POST", "/api/v1/account/reset/request", stalled);
  // A short time-out, so that the test doesn't wait for the usual 30 s.
  const auto result = Client(700ms).ResetRequestAsync("a@b.c", stop_.get_token());
  // The status is 0 because no head ever arrived.
  EXPECT_EQ(result, AccountResult<Empty>::Unreachable(0, "The server didn't answer. Check your connection and try again."));
  EXPECT_EQ(lines_.Take(), std::vector<std::string>{"[ACCOUNT] POST /api/v1/account/reset/request: no answer (TimedOut)"});
}

TEST_F(AccountClientHttpTest, StallInTheBodyKeepsTheStatus) {
  ScriptedAnswer stalled = ScriptedAnswer::Json(403, R"({"error":"banned"})");
  // The head is sent and the body never comes, so the status and the date are known but the
  // refusal word isn't.
  stalled.StallAfterHead = TestHttpsServer::kForever;
  stalled.With("Date", "Fri, 15 Jan 2027 08:00:00 GMT");
  Answer("GET", "/api/v1/account/devices", stalled);
  const auto result = Client(700ms).DevicesAsync("AT", stop_.get_token());
  // Without the word a 403 can't be told as a refusal, so the result is unreachable with the
  // status kept.
  EXPECT_EQ(result.Kind, AccountResultKind::Unreachable);
  EXPECT_EQ(result.Status, 403);
  EXPECT_EQ(result.Message, "The server's answer couldn't be read.");
  EXPECT_EQ(result.ServerDate, std::chrono::system_clock::time_point(1'800'000'000s));
  EXPECT_EQ(lines_.Take(), std::vector<std::string>{"[ACCOUNT] GET /api/v1/account/devices: 403, answer too long or cut off"});
}

TEST_F(AccountClientHttpTest, BodyCutOffIsUnreadable) {
  ScriptedAnswer cut = ScriptedAnswer::Json(200, kEverything);
  // The connection ends after 10 bytes of the body. The 200 doesn't help, since part of an answer
  // is never used.
  cut.CutBodyAfter = 10;
  Answer("GET", "/api/v1/account/me", cut);
  const auto result = Client().MeAsync("AT", stop_.get_token());
  EXPECT_EQ(result.Kind, AccountResultKind::Unreachable);
  EXPECT_EQ(result.Status, 200);
  EXPECT_EQ(lines_.Take(), std::vector<std::string>{"[ACCOUNT] GET /api/v1/account/me: 200, answer too long or cut off"});
}

TEST_F(AccountClientHttpTest, ClosedWithoutAnAnswerIsNoAnswer) {
  ScriptedAnswer closed;
  closed.CloseWithoutAnswer = true;
  Answer("POST", "/api/v1/account/reset/request", closed);
  const auto result = Client().ResetRequestAsync("a@b.c", stop_.get_token());
  EXPECT_EQ(result, AccountResult<Empty>::Unreachable(0, "The server didn't answer. Check your connection and try again."));
  const auto lines = lines_.Take();
  ASSERT_EQ(lines.size(), 1u);
  // Only the beginning is compared, as the reason in the brackets can differ with how the closed
  // connection is noticed.
  EXPECT_EQ(lines[0].rfind("[ACCOUNT] POST /api/v1/account/reset/request: no answer (", 0), 0u) << lines[0];
}

TEST_F(AccountClientHttpTest, NobodyListeningIsNoAnswer) {
  int port = 0;
  {
    // The server is made only to get a port that was free, and is gone at the end of the block, so
    // nothing listens there any more.
    TestHttpsServer gone(AccountHttpFixture::Served());
    port = gone.Port();
  }
  const auto result =
      Client(5s, "https://localhost:" + std::to_string(port)).ResetRequestAsync("a@b.c", stop_.get_token());
  EXPECT_EQ(result.Kind, AccountResultKind::Unreachable);
  EXPECT_EQ(result.Status, 0);
  // No answer means no date either.
  EXPECT_FALSE(result.ServerDate);
}

TEST_F(AccountClientHttpTest, CallersCancelIsAnExceptionNotAResult) {
  ScriptedAnswer stalled = ScriptedAnswer::Json(200, "{}");
  stalled.StallBeforeHead = TestHttpsServer::kForever;
  Answer("POST", "/api/v1/account/reset/request", stalled);
  AccountClient& client = Client();
  std::thread canceller([&] {
    // Waits until the request has reached the server, so the stop meets a call in flight and not
    // one that hasn't begun.
    server_.WaitForRequests(1);
    stop_.request_stop();
  });
  const auto started = std::chrono::steady_clock::now();
  // Cancelling is the caller's own doing, so it comes back as an exception and can't be mistaken
  // for a server that failed.
  EXPECT_THROW(client.ResetRequestAsync("a@b.c", stop_.get_token()), base::Cancelled);
  canceller.join();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);  // long before the 30 s time-out
  // A cancelled call leaves no line in the log.
  EXPECT_TRUE(lines_.Take().empty());

  // Also while the body is on its way.
  std::stop_source second;
  // The first source is already stopped, and a call with its token would end at once. So this part
  // uses the second source.
  ScriptedAnswer slowBody = ScriptedAnswer::Json(200, "{}");
  slowBody.StallAfterHead = TestHttpsServer::kForever;
  Answer("POST", "/api/v1/account/reset/request", slowBody);
  std::thread again([&] {
    // The count runs over the whole test, so the request of the first part is number one.
    server_.WaitForRequests(2);
    // Gives the head time to arrive, so that the stop comes while the client waits for the body.
    std::this_thread::sleep_for(100ms);
    second.request_stop();
  });
  EXPECT_THROW(client.ResetRequestAsync("a@b.c", second.get_token()), base::Cancelled);
  again.join();
}

TEST_F(AccountClientHttpTest, UntrustedCertificateSendsNothing) {
  // A server whose certificate the client's handler doesn't trust. Its answer would be good, so
  // only the certificate can make the call fail.
  TestHttpsServer stranger(AccountHttpFixture::UntrustedServed());
  stranger.OnAny([](const RecordedRequest&) { return ScriptedAnswer::Json(200, "{}"); });
  const auto result = Client(5s, stranger.Origin()).ResetRequestAsync("a@b.c", stop_.get_token());
  EXPECT_EQ(result, AccountResult<Empty>::Unreachable(
                        0, "The server's certificate isn't one the launcher trusts, so nothing was sent. Check the "
                           "launcher is up to date."));
  // The failure comes during the TLS handshake, before the request with its body is written.
  EXPECT_TRUE(stranger.Requests().empty());
  const auto lines = lines_.Take();
  ASSERT_FALSE(lines.empty());
  // Only the last line is compared, so lines about the certificate may come before it.
  EXPECT_EQ(lines.back(), "[ACCOUNT] POST /api/v1/account/reset/request: no answer (certificate refused)");
}

TEST_F(AccountClientHttpTest, ConcurrentCallsShareTheClient) {
  server_.OnAny([](const RecordedRequest&) { return ScriptedAnswer::Json(200, kEverything); });
  // One client for all the threads. It is made before they start, because making another would
  // destroy it under them.
  AccountClient& client = Client();
  std::atomic<int> ok{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      for (int k = 0; k < 5; ++k) {
        // All calls also share one stop token, the log and the clock.
        if (client.ServerTokenAsync("AT", "eu", stop_.get_token()).IsOk()) ++ok;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // Eight threads with five calls each, and none may fail.
  EXPECT_EQ(ok.load(), 40);
}

// Both mistakes are refused in the constructor, before any request could be made. The exceptions
// are caught by hand to check which parameter they name and what they say.
TEST(AccountClientConstructionTest, RefusesABadOriginAndARedirectingHandler) {
  try {
    AccountClient client(AccountHttpFixture::Handler(), "http://auth.example", 38, {});
    // Reached only when the constructor didn't throw, which would otherwise pass unnoticed.
    ADD_FAILURE() << "accepted";
  } catch (const OriginRefused& error) {
    EXPECT_EQ(error.ParamName(), "origin");
    EXPECT_STREQ(error.what(), "the auth origin http://auth.example isn't https");
  }
  // Admits that it follows redirects, so the constructor can refuse it. A handler that denies it
  // gets past this check and is caught later by the address of the answer.
  class Redirecting final : public net::IHttpHandler {
   public:
    // Has to exist for the interface, but the refusal comes before anything is sent.
    net::HttpResult Send(const net::HttpRequest&, net::IHttpSink&, std::stop_token) override { return {}; }
    bool FollowsRedirects() const override { return true; }
  };
  try {
    AccountClient client(std::make_unique<Redirecting>(), "https://auth.example", 38, {});
    ADD_FAILURE() << "accepted";
  } catch (const ArgumentError& error) {
    EXPECT_EQ(error.ParamName(), "handler");
    EXPECT_STREQ(error.what(), "the account client's handler follows redirects");
  }
}

}  // namespace
}  // namespace velkorand::launcher::core::account
