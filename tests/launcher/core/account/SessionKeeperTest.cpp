// The session keeper against a real HTTPS server on loopback.
#include "launcher/core/account/SessionKeeper.h"

#include <atomic>
#include <cctype>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>

#include "launcher/core/account/KeychainSecret.h"
#include "launcher/core/base/Cancelled.h"
#include "launcher/core/base/Job.h"
#include "tests/support/KeychainStandIn.h"
#include "tests/launcher/core/account/SessionKeeperFixture.h"

namespace velkorand::launcher::core::account {
namespace {

using tests::RecordedRequest;
using tests::ScriptedAnswer;

bool LogHas(const tests::LogLines& log, const std::string& part) {
  for (const auto& line : log.Lines())
    if (line.find(part) != std::string::npos) return true;
  return false;
}

// Unpadded base64 with the URL alphabet, as JWT segments need. Three bytes become four characters;
// one byte left over gives two characters and two give three, with no '='. For the single byte 'M'
// (0x4D) n is 0x4D0000, so shifts 18 and 12 pick 19 and 16, which gives TQ.
std::string Base64Url(std::string_view bytes) {
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  std::size_t i = 0;
  // Written as i + 2 < size because size - 2 is unsigned and would wrap for an input of less than
  // two bytes.
  for (; i + 2 < bytes.size(); i += 3) {
    // The unsigned char cast matters where char is signed: a byte from 0x80 up would otherwise
    // sign-extend and set bits that belong to its neighbours.
    const unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    for (int shift : {18, 12, 6, 0}) out.push_back(alphabet[(n >> shift) & 63]);
  }
  if (bytes.size() - i == 1) {
    const unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
    for (int shift : {18, 12}) out.push_back(alphabet[(n >> shift) & 63]);
  } else if (bytes.size() - i == 2) {
    const unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
    for (int shift : {18, 12, 6}) out.push_back(alphabet[(n >> shift) & 63]);
  }
  return out;
}

// Builds the three dot-separated parts of a JWT. The keeper matches a refused token against its
// cached one by token id, so the payload must decode and carry the jti the test will name later.
std::string GameServerToken(const std::string& jti) {
  return Base64Url(R"({"alg":"EdDSA"})") + "." + Base64Url(R"({"jti":")" + jti + R"(","sub":"player-7"})") + ".sig";
}

std::string ServerTokenJson(const std::string& token, std::int64_t expiresAt) {
  return fmt::format(R"({{"token":"{}","expires_at":{}}})", token, expiresAt);
}

class SessionKeeperTest : public SessionKeeperFixture {};

// ---- access tokens and refresh ----

TEST_F(SessionKeeperTest, TwoTokenRequestsAtOnceRefreshOnce) {
  auto& keeper = Keeper();
  // With 200 s left the token is under the 300 s limit, so either of the two calls on its own
  // would refresh.
  keeper.AdoptAsync(Login("old", kNow + 200), "ayla", false, {});
  auto answer = ScriptedAnswer::Json(200, LoginJson("new", kNow + 3600));
  answer.StallBeforeHead = 300ms;  // the second request arrives while the first refreshes
  Answer("POST", kRefreshPath, answer);

  std::pair<KeeperOutcome, std::optional<std::string>> first, second;
  {
    std::jthread a([&] { first = keeper.AccessTokenAsync({}); });
    std::jthread b([&] { second = keeper.AccessTokenAsync({}); });
  }
  EXPECT_EQ(first, std::make_pair(KeeperOutcome::SignedIn(), std::optional<std::string>("new")));
  // The second caller takes the token the first one fetched. A request of its own would spend
  // refresh-1 again after the answer had already replaced it with refresh-2. Both threads were
  // joined at the end of the block above, so the results are complete here.
  EXPECT_EQ(second, first);
  const auto refreshes = RequestsTo(kRefreshPath);
  ASSERT_EQ(refreshes.size(), 1u);
  EXPECT_EQ(refreshes[0].Body, R"({"refresh_token":"refresh-1"})");
  EXPECT_TRUE(LogHas(log_, "POST /api/v1/auth/account/refresh (3 m 20 s left): 200"));
}

TEST_F(SessionKeeperTest, AFreshTokenIsHandedOutWithoutAsking) {
  auto& keeper = Keeper();
  keeper.AdoptAsync(Login("fresh", kNow + 301), "ayla", false, {});
  EXPECT_EQ(keeper.SessionTokenAsync({}), std::make_tuple(KeeperOutcome::SignedIn(), std::optional<std::string>("fresh"),
                                                          std::string(kSessionA)));
  Advance(1s);  // 300 s exactly is no longer fresh
  Answer("POST", kRefreshPath, ScriptedAnswer::Json(200, LoginJson("next", kNow + 3600)));
  EXPECT_EQ(keeper.AccessTokenAsync({}).second, "next");
  EXPECT_EQ(RequestsTo(kRefreshPath).size(), 1u);
}

TEST_F(SessionKeeperTest, RateLimitedRefreshHoldsToTheEndOfTheServersWindow) {
  // The value is 42 s past a whole minute and the hold ends on the next one: 60 - 42 = 18 s. The
  // Date header below carries the same instant, so the server's clock and the launcher's agree
  // here.
  constexpr std::int64_t at = 1'800'014'442;  // 12:00:42 UTC
  wall_.Set(std::chrono::system_clock::time_point(std::chrono::seconds(at)));
  auto& keeper = Keeper();
  keeper.AdoptAsync(Login("old", at + 100), "ayla", true, {});
  Answer("POST", kRefreshPath,
         ScriptedAnswer::Json(429, Refusal("rate_limited")).With("Date", "Fri, 15 Jan 2027 12:00:42 GMT"));

  const KeeperOutcome held{KeeperState::Unavailable, "", "Too many tries. Try again later."};
  EXPECT_EQ(keeper.RefreshAsync({}), held);
  EXPECT_TRUE(log_.Has("[ACCOUNT] refresh rate limited: none asked for 18 s"));
  // 17 s brings the clock to 12:00:59, one second inside the hold; the later step of 1 s lands on
  // 12:01:00 and the next refresh is sent.
  Advance(17s);
  EXPECT_EQ(keeper.RefreshAsync({}), held);
  EXPECT_EQ(keeper.AccessTokenAsync({}).first, held);
  EXPECT_EQ(RequestsTo(kRefreshPath).size(), 1u);  // nothing is sent during the hold
  EXPECT_NE(keeper.Current(), nullptr);

  Advance(1s);
  Answer("POST", kRefreshPath, ScriptedAnswer::Json(200, LoginJson("new", at + 3600)));
  EXPECT_EQ(keeper.RefreshAsync({}), KeeperOutcome::SignedIn());
  EXPECT_EQ(RequestsTo(kRefreshPath).size(), 2u);
}

TEST_F(SessionKeeperTest, WithoutADateTheHoldIsTheWholeWindow) {
  auto& keeper = Keeper();
  keeper.AdoptAsync(Login("old", kNow + 100), "ayla", false, {});
  // Without a Date the keeper can't tell how much of the window has passed, so it waits the full
  // 60 s: at 59 s it still refuses by itself and at 60 s it asks again.
  Answer("POST", kRefreshPath, ScriptedAnswer::Json(429, Refusal("rate_limited")));
  EXPECT_EQ(keeper.RefreshAsync({}).State, KeeperState::Unavailable);
  EXPECT_TRUE(log_.Has("[ACCOUNT] refresh rate limited: none asked for 1 m 0 s"));
  Advance(59s);
  EXPECT_EQ(keeper.RefreshAsync({}).Problem, "Too many tries. Try again later.");
  EXPECT_EQ(RequestsTo(kRefreshPath).size(), 1u);
  Advance(1s);
  keeper.RefreshAsync({});
  EXPECT_EQ(RequestsTo(kRefreshPath).size(), 2u);
}

TEST_F(SessionKeeperTest, TheHoldOutlastsASignOutAndANewLogin) {
  auto& keeper = Keeper();
  keeper.AdoptAsync(Login("old", kNow + 100), "ayla", false, {});
  Answer("POST", kRefreshPath, ScriptedAnswer::Json(429, Refusal("rate_limited")));
  keeper.RefreshAsync({});
  keeper.SignOutAsync({}, false);
  // The hold lives in the keeper and not in the session, so signing out and adopting session B
  // leaves it in place. B's token has 100 s left, so it needs a refresh and meets the hold.
  keeper.AdoptAsync(Login("other", kNow + 100, kSessionB), "ayla", false, {});
  EXPECT_EQ(keeper.AccessTokenAsync({}),
            std::make_pair(KeeperOutcome{KeeperState::Unavailable, "", "Too many tries. Try again later."},
                           std::optional<std::string>()));
  EXPECT_EQ(RequestsTo(kRefreshPath).size(), 1u);
}

// One refresh answer and its effect. ends and sent together separate three results: the session
// ends, it stays after a single request, or it stays after the keeper has asked twice.
struct RefreshCase {
  const char* name;
  ScriptedAnswer answer;
  KeeperOutcome outcome;
  bool ends;      // the session is dropped and the remembered item deleted
  std::size_t sent;
};

TEST_F(SessionKeeperTest, RefreshAnswersAndWhatTheyDo) {
  // In these cases a session ends when the word and the status fit together: invalid_refresh ends
  // it with 401 but not with 403. A reply with an error word isn't retried, while a dropped
  // connection or a 502 without a word is asked once more.
  const RefreshCase cases[] = {
      {"invalid_refresh", ScriptedAnswer::Json(401, Refusal("invalid_refresh")),
       {KeeperState::SignedOut, "invalid_refresh", "Your sign-in has ended. Sign in again."}, true, 1},
      {"session_revoked", ScriptedAnswer::Json(401, Refusal("session_revoked")),
       {KeeperState::SignedOut, "session_revoked", "Your sign-in has ended. Sign in again."}, true, 1},
      {"session_expired", ScriptedAnswer::Json(401, Refusal("session_expired")),
       {KeeperState::SignedOut, "session_expired", "Your sign-in has ended. Sign in again."}, true, 1},
      {"account_disabled", ScriptedAnswer::Json(403, Refusal("account_disabled")),
       {KeeperState::SignedOut, "account_disabled", "This account is disabled."}, true, 1},
      {"an ending word with another status", ScriptedAnswer::Json(403, Refusal("invalid_refresh")),
       {KeeperState::Unavailable, "", "Your sign-in has ended. Sign in again."}, false, 1},
      {"another word", ScriptedAnswer::Json(400, R"({"error":"odd_word","detail":"Odd."})"),
       {KeeperState::Unavailable, "", "Odd."}, false, 1},
      {"no answer, twice", [] { ScriptedAnswer a; a.CloseWithoutAnswer = true; return a; }(),
       {KeeperState::Unavailable, "", "The server didn't answer. Check your connection and try again."}, false, 2},
      {"a status without a word, twice", ScriptedAnswer::Json(502, ""),
       {KeeperState::Unavailable, "", "The server answered 502. Try again later."}, false, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto& keeper = Keeper();
    keeper.AdoptAsync(Login("old", kNow + 100), "ayla", true, {});
    // The server is shared by the cases and keeps its list of requests, so each case counts from
    // where the last one stopped. The keeper is new each time, so an ended session doesn't carry
    // over.
    const std::size_t before = RequestsTo(kRefreshPath).size();
    Answer("POST", kRefreshPath, c.answer);
    EXPECT_EQ(keeper.RefreshAsync({}), c.outcome);
    EXPECT_EQ(RequestsTo(kRefreshPath).size() - before, c.sent);
    EXPECT_EQ(keeper.Current() == nullptr, c.ends);
    EXPECT_EQ(Remembered().has_value(), !c.ends);
  }
}

TEST_F(SessionKeeperTest, NoAnswerIsRetriedOnceAtOnce) {
  auto& keeper = Keeper();
  keeper.AdoptAsync(Login("old", kNow + 100), "ayla", true, {});
  std::atomic<int> calls = 0;
  server_->On("POST", kRefreshPath, [&](const RecordedRequest&) {
    ScriptedAnswer answer = ScriptedAnswer::Json(200, LoginJson("new", kNow + 3600, "refresh-2"));
    // True for the first request and false after it, so just one connection is dropped. The
    // counter is atomic because the handler runs on the server's side while the test thread is
    // inside RefreshAsync.
    answer.CloseWithoutAnswer = ++calls == 1;
    return answer;
  });
  EXPECT_EQ(keeper.RefreshAsync({}), KeeperOutcome::SignedIn());
  EXPECT_EQ(calls, 2);
  // A successful refresh of a remembered session saves the new refresh token.
  EXPECT_EQ(Remembered(), (RememberedSession{server_->Origin(), kSessionA, "refresh-2", "ayla"}));
}

// ---- restore ----

TEST_F(SessionKeeperTest, RestoreRefreshesTheRememberedSession) {
  // Saved through a store object of its own before the keeper exists, as an earlier run would have
  // left it. The item has a refresh token but no access token, which is why restore must refresh
  // and why the log says none held.
  FileSecrets()->Save(SessionCodec::Encode({server_->Origin(), kSessionA, "refresh-1", "ayla"}));
  auto& keeper = Keeper();
  Answer("POST", kRefreshPath, ScriptedAnswer::Json(200, LoginJson("new", kNow + 3600, "refresh-2")));
  EXPECT_EQ(keeper.RestoreAsync({}), KeeperOutcome::SignedIn());
  EXPECT_TRUE(LogHas(log_, "POST /api/v1/auth/account/refresh (none held): 200"));
  ASSERT_NE(keeper.Current(), nullptr);
  EXPECT_EQ(*keeper.Current(), (SignedInView{"ayla", "player-7", kSessionA, true}));
  EXPECT_EQ(Remembered(), (RememberedSession{server_->Origin(), kSessionA, "refresh-2", "ayla"}));
}

TEST_F(SessionKeeperTest, RestoreOfAnotherOriginSignsOutSilently) {
  // This refresh token belongs to another origin and must not be sent to this server, so the
  // origins are compared before a request is made.
  const auto other = SessionCodec::Encode({"https://auth.elsewhere.example", kSessionA, "refresh-1", "ayla"});
  FileSecrets()->Save(other);
  auto& keeper = Keeper();
  EXPECT_EQ(keeper.RestoreAsync({}), KeeperOutcome::SignedOut());
  EXPECT_TRUE(server_->Requests().empty());
  EXPECT_EQ(keeper.Current(), nullptr);
  EXPECT_EQ(secrets_->Load(), SecretRead::Of(other));  // left for a later sign-in to replace
}

TEST_F(SessionKeeperTest, RestoreFindsTheSessionUnderAnotherSpellingOfTheOrigin) {
  Keeper().AdoptAsync(Login("token", kNow + 3600), "ayla", true, {});
  std::string shouted = server_->Origin();
  for (char& c : shouted) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Built by hand over the same store, because Keeper uses the server's own spelling. It is local,
  // so it is destroyed at the end of the test body, before TearDown takes the server down.
  SessionKeeper keeper(Client(shouted), std::make_shared<SecretSessionStore>(secrets_), wall_.Function(),
                       [this] { return mono_.Now().time_since_epoch(); });
  Answer("POST", kRefreshPath, ScriptedAnswer::Json(200, LoginJson("new", kNow + 3600, "refresh-2")));
  EXPECT_EQ(keeper.RestoreAsync({}), KeeperOutcome::SignedIn());
  EXPECT_EQ(RequestsTo(kRefreshPath).size(), 1u);
  EXPECT_EQ(Remembered(), (RememberedSession{server_->Origin(), kSessionA, "refresh-2", "ayla"}));
}

TEST_F(SessionKeeperTest, RestoreOfAnUnreadableItemLeavesIt) {
  // These two bytes are well-formed JSON with none of the record's members, so the store can read
  // them but the codec can't make a session of them. The keeper reports that and leaves the item
  // where it is.
  FileSecrets()->Save(std::vector<std::uint8_t>{'{', '}'});
  auto& keeper = Keeper();
  EXPECT_EQ(keeper.RestoreAsync({}),
            (KeeperOutcome{KeeperState::SignedOut, "", "The remembered sign-in couldn't be read. Sign in again."}));
  EXPECT_TRUE(server_->Requests().empty());
  EXPECT_EQ(secrets_->Load(), SecretRead::Of({'{', '}'}));
  keeper.AdoptAsync(Login("t", kNow + 3600), "ayla", true, {});
  EXPECT_TRUE(Remembered().has_value());  // the next remembered sign-in overwrites it
}

TEST_F(SessionKeeperTest, RestoreWithoutAnAnswerKeepsTheSessionForLater) {
  FileSecrets()->Save(SessionCodec::Encode({server_->Origin(), kSessionA, "refresh-1", "ayla"}));
  auto& keeper = Keeper();
  ScriptedAnswer gone;
  gone.CloseWithoutAnswer = true;
  Answer("POST", kRefreshPath, gone);
  // No answer proves nothing about the session, so the keeper holds it without an access token.
  // The next AccessTokenAsync then refreshes with the remembered refresh token and needs no second
  // restore.
  EXPECT_EQ(keeper.RestoreAsync({}).State, KeeperState::Unavailable);
  EXPECT_NE(keeper.Current(), nullptr);
  Answer("POST", kRefreshPath, ScriptedAnswer::Json(200, LoginJson("new", kNow + 3600)));
  EXPECT_EQ(keeper.AccessTokenAsync({}).second, "new");
}

// ---- sign-out ----

TEST_F(SessionKeeperTest, SignOutSupersedesWhatRunsAndWhatWaits) {
  auto& keeper = Keeper();
  keeper.AdoptAsync(Login("fresh", kNow + 3600), "ayla", true, {});
  ASSERT_TRUE(Remembered().has_value());
  auto slow = ScriptedAnswer::Json(200, ServerTokenJson("game", kNow + 3600));
  // The 10 s stall is twice the 5 s allowed below, so the time check can pass only if sign-out
  // cuts the call.
  slow.StallBeforeHead = 10s;
  Answer("POST", kServerTokenPath, slow);
  Answer("DELETE", std::string("/api/v1/account/devices/") + kSessionA, ScriptedAnswer::Text(204));

  GameToken game;
  KeeperOutcome refresh;
  std::jthread running([&] { game = keeper.ServerTokenAsync("eu-1", false, std::nullopt, {}); });
  // The server-token call must be in flight before the refresh starts, so that the refresh is the
  // one that waits at the gate.
  ASSERT_TRUE(server_->WaitForRequests(1));
  std::jthread waiting([&] { refresh = keeper.RefreshAsync({}); });
  std::this_thread::sleep_for(100ms);  // at the gate by now (and signed out either way)
  const auto started = std::chrono::steady_clock::now();
  // Sign-out doesn't queue behind the gate: it stops the running call and makes the waiting one
  // answer before it sends. Both report SignedOut as an outcome and not as an exception, because
  // neither caller cancelled. The revocation still goes out with the access token the session
  // held.
  keeper.SignOutAsync({}, true);
  running.join();
  waiting.join();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);  // the slow call was cut, not waited for

  EXPECT_EQ(game, (GameToken{KeeperOutcome::SignedOut(), std::nullopt, "", 0, std::nullopt}));
  EXPECT_EQ(refresh, KeeperOutcome::SignedOut());
  EXPECT_TRUE(RequestsTo(kRefreshPath).empty());
  EXPECT_EQ(keeper.Current(), nullptr);
  EXPECT_EQ(secrets_->Load(), SecretRead::None());
  const auto revoked = RequestsTo(std::string("/api/v1/account/devices/") + kSessionA);
  ASSERT_EQ(revoked.size(), 1u);
  EXPECT_EQ(revoked[0].Method, "DELETE");
  EXPECT_EQ(revoked[0].Header("Authorization"), "Bearer fresh");
}

TEST_F(SessionKeeperTest, TheCallersOwnCancellationIsAnError) {
  auto& keeper = Keeper();
  keeper.AdoptAsync(Login("fresh", kNow + 3600), "ayla", false, {});
  auto slow = ScriptedAnswer::Json(200, ServerTokenJson("game", kNow + 3600));
  slow.StallBeforeHead = 10s;
  Answer("POST", kServerTokenPath, slow);
  std::stop_source stop;
  std::jthread caller([&] {
    // Stopped through the caller's own token, the call throws, whereas a sign-out ends it with the
    // SignedOut outcome. The session is left as it was.
    EXPECT_THROW(keeper.ServerTokenAsync("eu-1", false, std::nullopt, stop.get_token()), base::Cancelled);
  });
  ASSERT_TRUE(server_->WaitForRequests(1));
  stop.request_stop();
  caller.join();
  EXPECT_NE(keeper.Current(), nullptr);
}

TEST_F(SessionKeeperTest, SignOutWithACancelledTokenForgetsButDoesntRevoke) {
  auto& keeper = Keeper();
  keeper.AdoptAsync(Login("fresh", kNow + 3600), "ayla", true, {});
  std::stop_source stop;
  stop.request_stop();
  // A stopped token doesn't prevent the forgetting: memory and store are cleared, and the call
  // throws without sending the DELETE. A user who cancels is therefore still signed out on this
  // machine.
  EXPECT_THROW(keeper.SignOutAsync(stop.get_token(), true), base::Cancelled);
  EXPECT_EQ(keeper.Current(), nullptr);
  EXPECT_EQ(secrets_->Load(), SecretRead::None());
  EXPECT_TRUE(server_->Requests().empty());
  keeper.EndAsync({});  // nothing left pending
}

TEST_F(SessionKeeperTest, ARefusedRevocationRefreshesAndTriesOnceMore) {
  auto& keeper = Keeper();
  keeper.AdoptAsync(Login("fresh", kNow + 3600), "ayla", false, {});
  const std::string device = std::string("/api/v1/account/devices/") + kSessionA;
  std::atomic<int> calls = 0;
  // The first DELETE gets 401 and the second 204. In between the keeper refreshes, so the order is
  // DELETE, refresh, DELETE, and the last one must carry the renewed token.
  server_->On("DELETE", device, [&](const RecordedRequest&) {
    return ++calls == 1 ? ScriptedAnswer::Text(401).With("WWW-Authenticate", "Bearer") : ScriptedAnswer::Text(204);
  });
  Answer("POST", kRefreshPath, ScriptedAnswer::Json(200, LoginJson("renewed", kNow + 3600)));
  keeper.SignOutAsync({}, true);
  const auto requests = server_->Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1].Path, kRefreshPath);
  EXPECT_EQ(requests[2].Header("Authorization"), "Bearer renewed");
}

TEST_F(SessionKeeperTest, AFailedDeleteIsLoggedAndSignOutGoesOn) {
  // This keychain is one object for the whole process, so it is reset before use to keep other
  // tests' items and failures out.
  tests::KeychainStandIn::Instance().Reset();
  auto& keeper = Keeper(std::make_shared<KeychainSecret>(SessionStores::Item, tests::KeychainStandIn::Symbols()));
  keeper.AdoptAsync(Login("fresh", kNow + 3600), "ayla", true, {});
  // Armed after the adoption, so that the failure meets the delete made by sign-out. The keeper
  // forgets the session all the same and logs the store's status instead of throwing.
  tests::KeychainStandIn::Instance().FailNext("SecItemDelete", -25293);
  keeper.SignOutAsync({}, false);
  EXPECT_EQ(keeper.Current(), nullptr);
  EXPECT_TRUE(log_.Has("[ACCOUNT] The remembered sign-in couldn't be deleted (Keychain status -25293)."));
  EXPECT_TRUE(server_->Requests().empty());
}

// ---- adopt and end ----

TEST_F(SessionKeeperTest, AReplacedSessionIsRevokedInTheBackgroundAndEndWaitsForIt) {
  auto& keeper = Keeper();
  keeper.AdoptAsync(Login("token-a", kNow + 3600, kSessionA), "ayla", true, {});
  auto slow = ScriptedAnswer::Text(204);
  slow.StallBeforeHead = 300ms;
  Answer("DELETE", std::string("/api/v1/account/devices/") + kSessionA, slow);
  EXPECT_EQ(keeper.AdoptAsync(Login("token-b", kNow + 3600, kSessionB, "refresh-b"), "ayla", true, {}),
            KeeperOutcome::SignedIn());
  EXPECT_EQ(keeper.Current()->SessionId, kSessionB);
  EXPECT_EQ(Remembered()->SessionId, kSessionB);
  keeper.EndAsync({});
  const auto revoked = RequestsTo(std::string("/api/v1/account/devices/") + kSessionA);
  ASSERT_EQ(revoked.size(), 1u);  // answered before EndAsync returned
  EXPECT_EQ(revoked[0].Header("Authorization"), "Bearer token-a");
  // A's DELETE is the one request sent: the end revokes an unremembered session but leaves a
  // remembered one valid for the next start.
  EXPECT_EQ(server_->Requests().size(), 1u);  // the remembered new session stays
  EXPECT_NE(keeper.Current(), nullptr);
}

// Each replaced session is revoked on a thread of its own; a thread that has ended is joined when
// the next one starts, so a launcher that replaces its session again and again holds one thread at
// a time, not one more per replacement until it exits.
TEST_F(SessionKeeperTest, ReplacingTheSessionAgainAndAgainHoldsOneRevocationThreadAtATime) {
  auto& keeper = Keeper();
  server_->OnAny([](const RecordedRequest&) { return ScriptedAnswer::Text(204); });
  constexpr int kReplacements = 40;
  const auto session = [](int i) { return fmt::format("6f1c2a9e-0000-4000-8000-{:012d}", i); };
  // Runs 41 times, since the first adoption replaces nothing and the other 40 replace one session
  // each. The last session stays held, so the count further down stops at number 39.
  for (int i = 0; i <= kReplacements; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(keeper.AdoptAsync(Login(fmt::format("token-{}", i), kNow + 3600, session(i), fmt::format("refresh-{}", i)),
                                "ayla", true, {}),
              KeeperOutcome::SignedIn());
    // Held counts a thread until it is joined, even when its work has ended, while Running drops
    // as the work ends. A 2 here would mean that the earlier thread wasn't joined when the new one
    // started.
    EXPECT_LE(keeper.Revocations().Held, 1u);
    // The revocation of the session before this one is answered at once; its thread ends soon after.
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (keeper.Revocations().Running > 0 && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(keeper.Revocations().Running, 0u);
  }
  for (int i = 0; i < kReplacements; ++i) {
    EXPECT_EQ(RequestsTo("/api/v1/account/devices/" + session(i)).size(), 1u) << session(i);
  }
  EXPECT_EQ(keeper.Current()->SessionId, session(kReplacements));
}

// A revocation still waiting for the service when the keeper ends: the end waits for it while the
// account end's budget lasts, and gives up once the budget is over; the keeper then stops it as it
// goes.
TEST_F(SessionKeeperTest, TheEndWaitsForARevocationInFlightWithinItsBudget) {
  // The account side gives the keeper's end this long at exit.
  constexpr std::chrono::seconds kEndBudget{3};
  struct Case {
    const char* Name;
    bool ServiceAnswers;  // else the budget passes while the service still holds the request
  };
  for (const Case c : {Case{"the service answers", true}, Case{"the budget passes first", false}}) {
    SCOPED_TRACE(c.Name);
    // Each case needs a server of its own: the end of the round before took the old one down, and
    // its handler referred to locals of that round. It must exist before Keeper, which asks it for
    // its origin.
    server_ = std::make_unique<tests::TestHttpsServer>(pki_.Served());
    auto& keeper = Keeper();
    keeper.AdoptAsync(Login("token-a", kNow + 3600, kSessionA), "ayla", true, {});
    // The service holds the revocation until the test lets it go.
    std::mutex mutex;
    std::condition_variable changed;
    bool letGo = false;
    bool answered = false;
    // The handler blocks on the server's side and refers to locals of this round, so it must be
    // let go and the server destroyed before they leave scope. The last lines of the loop do that.
    server_->On("DELETE", std::string("/api/v1/account/devices/") + kSessionA, [&](const RecordedRequest&) {
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return letGo; });
      answered = true;
      return ScriptedAnswer::Text(204);
    });
    const auto release = [&] {
      std::lock_guard lock(mutex);
      letGo = true;
      changed.notify_all();
    };
    keeper.AdoptAsync(Login("token-b", kNow + 3600, kSessionB, "refresh-b"), "ayla", true, {});
    // From here the DELETE is known to have reached the server, so the end really has a transfer
    // to wait for.
    ASSERT_TRUE(server_->WaitForRequests(1));
    EXPECT_EQ(keeper.Revocations().Running, 1u);

    std::stop_source budget;
    std::jthread timer([&budget, kEndBudget](std::stop_token ended) {
      std::mutex timing;
      std::condition_variable_any wake;
      std::unique_lock lock(timing);
      // The predicate is constantly false, so wait_for returns false both on a timeout and on a
      // stop. ended.stop_requested() tells them apart, so that stopping the timer at the end of a
      // round doesn't count as a spent budget.
      if (!wake.wait_for(lock, ended, kEndBudget, [] { return false; }) && !ended.stop_requested()) {
        budget.request_stop();
      }
    });
    std::atomic<bool> ending = false;
    bool answeredAtEnd = false;
    const base::Job end = base::Job::Start("test end", [&] {
      ending = true;
      keeper.EndAsync(budget.get_token());
      // Reached only if EndAsync returns normally; when it throws, these lines are skipped and
      // answeredAtEnd stays false.
      std::lock_guard lock(mutex);
      answeredAtEnd = answered;
    });
    while (!ending) std::this_thread::yield();
    if (c.ServiceAnswers) {
      release();
      ASSERT_TRUE(end.WaitFor(60s));
      EXPECT_NO_THROW(end.Wait()) << "the end gave up before the revocation was answered";
      EXPECT_TRUE(answeredAtEnd) << "the end returned before the revocation was answered";
      EXPECT_FALSE(budget.stop_requested());
    } else {
      // The budget is over (the timer stands for it): the end stops waiting at once.
      budget.request_stop();
      ASSERT_TRUE(end.WaitFor(60s));
      EXPECT_THROW(end.Wait(), base::Cancelled);
      // Giving up the wait doesn't stop the revocation itself, which goes on until it is answered
      // or the keeper is destroyed.
      EXPECT_EQ(keeper.Revocations().Running, 1u);
      // The keeper goes with its revocation still waiting: the transfer is stopped and its thread
      // joined, while the service still holds the request.
      const base::Job gone = base::Job::Start("test keeper's end", [this] { keeper_.reset(); });
      // The keeper is destroyed in a job so that a destructor stuck on the held request fails this
      // check after 60 s; the release further down would then let it finish.
      EXPECT_TRUE(gone.WaitFor(60s)) << "the keeper waited for a revocation the service never answers";
      {
        std::lock_guard lock(mutex);
        EXPECT_FALSE(answered);
      }
      release();
      gone.Wait();
    }
    timer.request_stop();
    timer.join();
    // Does nothing after the budget case, where the keeper has gone already. The release may also
    // be a repeat; it just sets a flag and notifies, and without it a handler still waiting could
    // hold up the server's shutdown.
    keeper_.reset();
    release();
    server_.reset();
  }
}

TEST_F(SessionKeeperTest, AdoptingTheSameSessionRevokesNothing) {
  auto& keeper = Keeper();
  keeper.AdoptAsync(Login("token-a", kNow + 3600), "ayla", true, {});
  // The access token differs but the session id is the same, and the id decides. Revoking here
  // would end the very session that has just been adopted.
  keeper.AdoptAsync(Login("token-a2", kNow + 3600), "ayla", true, {});
  keeper.EndAsync({});
  EXPECT_TRUE(server_->Requests().empty());
  EXPECT_TRUE(Remembered().has_value());
}

TEST_F(SessionKeeperTest, EndRevokesAnUnrememberedSession) {
  auto& keeper = Keeper();
  keeper.AdoptAsync(Login("fresh", kNow + 3600), "ayla", false, {});
  Answer("DELETE", std::string("/api/v1/account/devices/") + kSessionA, ScriptedAnswer::Text(204));
  // This session's refresh token was not stored, so no later start could use it; the end therefore
  // revokes it and drops it.
  keeper.EndAsync({});
  EXPECT_EQ(RequestsTo(std::string("/api/v1/account/devices/") + kSessionA).size(), 1u);
  EXPECT_EQ(keeper.Current(), nullptr);
}

TEST_F(SessionKeeperTest, ANonRememberedAdoptionDeletesTheItem) {
  auto& keeper = Keeper();
  keeper.AdoptAsync(Login("a", kNow + 3600), "ayla", true, {});
  ASSERT_TRUE(Remembered().has_value());
  // The same session adopted again without being remembered must not leave the earlier item
  // behind, or the next start would sign in against the user's choice.
  EXPECT_EQ(keeper.AdoptAsync(Login("a", kNow + 3600), "ayla", false, {}), KeeperOutcome::SignedIn());
  EXPECT_EQ(secrets_->Load(), SecretRead::None());
}

TEST_F(SessionKeeperTest, WorkStillRunningWhenTheKeeperGoesIsStopped) {
  auto& keeper = Keeper();
  keeper.AdoptAsync(Login("token-a", kNow + 3600, kSessionA), "ayla", false, {});
  auto never = ScriptedAnswer::Text(204);
  never.StallBeforeHead = tests::TestHttpsServer::kForever;
  server_->OnAny([never](const RecordedRequest&) { return never; });
  keeper.AdoptAsync(Login("token-b", kNow + 3600, kSessionB), "ayla", false, {});
  // The screens stop waiting for the end after a while; the keeper then goes while its
  // revocations still run.
  const base::Job end = base::Job::Start("test end", [&keeper] { keeper.EndAsync({}); });
  // The two are A's revocation, started by the replacement, and B's, sent by EndAsync because B
  // isn't remembered. The server answers neither, so the end can't finish within the 200 ms that
  // follow.
  ASSERT_TRUE(server_->WaitForRequests(2));
  EXPECT_FALSE(end.WaitFor(200ms));
  const auto started = std::chrono::steady_clock::now();
  // Destroying the keeper stops both transfers and wakes the waiting end. That end throws
  // Cancelled although its caller passed a default stop token, which can't be stopped.
  keeper_.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  EXPECT_TRUE(end.WaitFor(5s));
  EXPECT_THROW(end.Wait(), base::Cancelled);
}

TEST_F(SessionKeeperTest, CurrentCanBeReadWhileTheSessionChanges) {
  auto& keeper = Keeper();
  std::atomic<bool> done = false;
  std::atomic<int> seen = 0;
  // Reads Current without a lock of its own while the loop below writes, so the keeper must hand
  // out a complete view each time. Null is allowed, since the loop is signed out between a
  // SignOutAsync and the next adoption.
  std::jthread reader([&] {
    while (!done) {
      if (auto view = keeper.Current()) {
        EXPECT_EQ(view->PlayerId, "player-7");
        ++seen;
      }
    }
  });
  for (int i = 0; i < 50; ++i) {
    keeper.AdoptAsync(Login("t", kNow + 3600), "ayla", false, {});
    keeper.UseNameAsync(kSessionA, "ayla-" + std::to_string(i), {});
    keeper.SignOutAsync({}, false);
  }
  done = true;
  reader.join();
  EXPECT_EQ(keeper.Current(), nullptr);
}

// ---- rename ----

TEST_F(SessionKeeperTest, UseNameRenamesTheHeldSessionOnly) {
  auto& keeper = Keeper();
  keeper.AdoptAsync(Login("fresh", kNow + 3600), "ayla@example.com", true, {});
  std::atomic<int> raised = 0;
  keeper.NameChanged.Connect([&] { ++raised; });
  // This call names a session that isn't held and the next one gives the name already in use;
  // neither raises NameChanged. The third changes the name both in memory and in the remembered
  // item, without asking the server.
  EXPECT_EQ(keeper.UseNameAsync(kSessionB, "someone", {}), "");
  EXPECT_EQ(keeper.UseNameAsync(kSessionA, "ayla@example.com", {}), "");
  EXPECT_EQ(raised, 0);
  EXPECT_EQ(keeper.UseNameAsync(kSessionA, "Ayla", {}), "");
  EXPECT_EQ(raised, 1);
  EXPECT_EQ(keeper.Current()->Username, "Ayla");
  EXPECT_EQ(Remembered()->Username, "Ayla");
  EXPECT_TRUE(server_->Requests().empty());
}

// ---- game-server tokens ----

TEST_F(SessionKeeperTest, AFreshGameServerTokenIsReusedPerServer) {
  auto& keeper = Keeper();
  // The access token lasts 7200 s, so it still has 3800 s left after the later step of 3400 s and
  // no refresh mixes with the requests counted here.
  keeper.AdoptAsync(Login("fresh", kNow + 7200), "ayla", false, {});
  const std::string token = GameServerToken("id-1");
  Answer("POST", kServerTokenPath, ScriptedAnswer::Json(200, ServerTokenJson(token, kNow + 3600)));
  const GameToken expected{KeeperOutcome::SignedIn(), token, "player-7", kNow + 3600, std::nullopt};
  EXPECT_EQ(keeper.ServerTokenAsync("eu-1", false, std::nullopt, {}), expected);
  EXPECT_EQ(keeper.ServerTokenAsync("eu-1", false, std::nullopt, {}), expected);
  // A refusal of another token id says nothing about the cached one.
  EXPECT_EQ(keeper.ServerTokenAsync("eu-1", true, "id-0", {}), expected);
  auto requests = RequestsTo(kServerTokenPath);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].Body, R"({"server_id":"eu-1"})");
  EXPECT_EQ(requests[0].Header("Authorization"), "Bearer fresh");
  EXPECT_TRUE(LogHas(log_, "POST /api/v1/auth/account/server-token (none held): 200"));

  keeper.ServerTokenAsync("us-1", false, std::nullopt, {});
  EXPECT_EQ(RequestsTo(kServerTokenPath).size(), 2u);
  // id-1 is the jti of the cached token, so that token is not reused and a new one is asked for.
  // The script returns the same text again, which is why expected still fits and the request count
  // is what shows the difference.
  EXPECT_EQ(keeper.ServerTokenAsync("eu-1", true, "id-1", {}), expected);
  EXPECT_EQ(RequestsTo(kServerTokenPath).size(), 3u);
  EXPECT_TRUE(LogHas(log_, "POST /api/v1/auth/account/server-token (refused by a game server): 200"));
  // 3600 - 3400 leaves 200 s on the eu-1 token, which is too little for reuse and appears in the
  // log as 3 m 20 s.
  Advance(3400s);
  keeper.ServerTokenAsync("eu-1", false, std::nullopt, {});
  EXPECT_TRUE(LogHas(log_, "POST /api/v1/auth/account/server-token (3 m 20 s left): 200"));
}

TEST_F(SessionKeeperTest, GameServerTokenRefusalsBecomeErrors) {
  // Word and status count together here too: not_granted is passed on with 403 but becomes
  // unreachable with 404. The failure stays in the error field while the outcome is SignedIn, so a
  // refusal by one game server doesn't sign the player out.
  const std::pair<ScriptedAnswer, const char*> cases[] = {
      {ScriptedAnswer::Json(403, Refusal("not_granted")), "not_granted"},
      {ScriptedAnswer::Json(403, Refusal("account_disabled")), "disabled"},
      {ScriptedAnswer::Json(404, Refusal("not_granted")), "unreachable"},
      {ScriptedAnswer::Json(200, R"({"token":"","expires_at":5})"), "unreachable"},
  };
  auto& keeper = Keeper();
  keeper.AdoptAsync(Login("fresh", kNow + 7200), "ayla", false, {});
  for (const auto& [answer, error] : cases) {
    SCOPED_TRACE(error);
    Answer("POST", kServerTokenPath, answer);
    EXPECT_EQ(keeper.ServerTokenAsync("eu-1", false, std::nullopt, {}),
              (GameToken{KeeperOutcome::SignedIn(), std::nullopt, "", 0, std::string(error)}));
  }
  EXPECT_NE(keeper.Current(), nullptr);
}

TEST_F(SessionKeeperTest, ARefusedAccessTokenIsRefreshedOnceForAGameServerToken) {
  auto& keeper = Keeper();
  keeper.AdoptAsync(Login("stale", kNow + 7200), "ayla", false, {});
  // This 401 is given to both tries. The keeper refreshes once, tries again and then reports
  // signed_out as the error instead of going round in a loop; the session itself is still held as
  // signed in.
  Answer("POST", kServerTokenPath, ScriptedAnswer::Text(401).With("WWW-Authenticate", "Bearer"));
  Answer("POST", kRefreshPath, ScriptedAnswer::Json(200, LoginJson("renewed", kNow + 7200)));
  EXPECT_EQ(keeper.ServerTokenAsync("eu-1", false, std::nullopt, {}),
            (GameToken{KeeperOutcome::SignedIn(), std::nullopt, "", 0, "signed_out"}));
  const auto requests = server_->Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].Header("Authorization"), "Bearer stale");
  EXPECT_EQ(requests[1].Path, kRefreshPath);
  EXPECT_EQ(requests[2].Header("Authorization"), "Bearer renewed");
  // The token had 7200 s left, so its refusal and not its age caused the refresh, and the logged
  // reason must say so.
  EXPECT_TRUE(LogHas(log_, "POST /api/v1/auth/account/refresh (the access token was refused): 200"));
}

TEST_F(SessionKeeperTest, NoSessionAnswersSignedOutEverywhere) {
  auto& keeper = Keeper();
  EXPECT_EQ(keeper.Current(), nullptr);
  EXPECT_EQ(keeper.ServerTokenAsync("eu-1", false, std::nullopt, {}),
            (GameToken{KeeperOutcome::SignedOut(), std::nullopt, "", 0, std::nullopt}));
  EXPECT_EQ(keeper.SessionTokenAsync({}),
            std::make_tuple(KeeperOutcome::SignedOut(), std::optional<std::string>(), std::string()));
  EXPECT_EQ(keeper.RefreshAsync({}), KeeperOutcome::SignedOut());
  EXPECT_EQ(keeper.RestoreAsync({}), KeeperOutcome::SignedOut());
  // Asked to revoke, sign-out finds no session to revoke, so neither this call nor the end sends a
  // request or throws.
  keeper.SignOutAsync({}, true);
  keeper.EndAsync({});
  EXPECT_TRUE(server_->Requests().empty());
}

// ---- origins ----

TEST(SessionKeeperOriginTest, OriginsAreReducedToSchemeHostAndPort) {
  // The default port is dropped and leading zeros go first: 0443 counts as 443 and disappears,
  // while 08443 becomes 8443 and stays. A lone trailing slash is removed as well.
  const std::pair<const char*, const char*> cases[] = {
      {"https://auth.velkorand.com", "https://auth.velkorand.com"},
      {"https://auth.velkorand.com/", "https://auth.velkorand.com"},
      {"https://auth.velkorand.com:443/", "https://auth.velkorand.com"},
      {"https://localhost:8443", "https://localhost:8443"},
      {"https://localhost:8443/", "https://localhost:8443"},
      // Scheme and host are case-blind and the port is a number: every spelling of one service
      // gives the one origin a remembered sign-in is kept under.
      {"HTTPS://Auth.Velkorand.COM", "https://auth.velkorand.com"},
      {"HTTPS://Auth.Velkorand.COM:443/", "https://auth.velkorand.com"},
      {"https://auth.velkorand.com:0443", "https://auth.velkorand.com"},
      {"https://LOCALHOST:08443", "https://localhost:8443"},
  };
  for (const auto& [given, reduced] : cases) EXPECT_EQ(SessionKeeper::OriginOf(given), reduced) << given;
}

}  // namespace
}  // namespace velkorand::launcher::core::account
