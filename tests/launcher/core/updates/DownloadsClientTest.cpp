/*
 * Runs the downloads client against a scripted HTTPS server and checks the requests it sends, the
 * bytes or failure it gives back and the lines it logs. A test scripts the answers for a path,
 * makes the client and calls it, often through FailureOf, which turns a thrown failure into a
 * value to compare. Manifests are fetched in one try, while blobs are resumed after a cut-off, up
 * to a limit. Time limits follow a clock moved by hand, and they take effect when the test calls
 * the timer's Check.
 */
#include "launcher/core/updates/DownloadsClient.h"

#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "client/core/networking/CertificateRefusedException.h"
#include "launcher/core/account/AccountClient.h"
#include "launcher/core/updates/Chunks.h"
#include "launcher/core/updates/DownloadAuthorization.h"
#include "tests/launcher/core/account/AccountHttpFixture.h"
#include "tests/launcher/core/updates/DownloadsFixture.h"

namespace velkorand::launcher::core::updates {
namespace {

using namespace testing;
using tests::ScriptedAnswer;

constexpr const char* kManifest = "/v1/channels/live/manifest";
// Log lines name the route with its placeholders, so the channel or hash asked for doesn't appear
// in them.
constexpr const char* kManifestLine = "[DOWNLOADS] GET /v1/channels/{channel}/manifest";
constexpr const char* kBlobLine = "[DOWNLOADS] GET /v1/blobs/{sha256}";

class DownloadsClientTest : public DownloadsFixture {};

// ---- construction ----

TEST_F(DownloadsClientTest, KeepsTheOriginInCanonicalForm) {
  // No answers are scripted, as these clients are only built and make no request.
  auto credential = std::make_shared<ScriptedCredential>(std::vector<std::optional<std::string>>{});
  // The canonical form has a lower-case host, no default port 443 and no trailing slash; another
  // port, such as 8443, stays.
  EXPECT_EQ(DownloadsClient("https://CDN.Example.COM:443", 38, credential, handler_).Origin(), "https://cdn.example.com");
  EXPECT_EQ(DownloadsClient("https://cdn.example.com:8443/", 38, credential, handler_).Origin(),
            "https://cdn.example.com:8443");
  // Plain HTTP, an IP address, a path after the host and an empty string are each refused at
  // construction, before any request could go there.
  for (const char* bad : {"http://cdn.example.com", "https://127.0.0.1", "https://cdn.example.com/path", ""}) {
    EXPECT_THROW(DownloadsClient(bad, 38, credential, handler_), std::invalid_argument) << bad;
  }
}

TEST_F(DownloadsClientTest, RefusesAHandlerThatFollowsRedirects) {
  // Such a handler would hide a 302 from the client, which has to report it as an unexpected
  // answer. Send is only there to complete the interface, as the constructor throws first.
  class Following final : public net::IHttpHandler {
   public:
    net::HttpResult Send(const net::HttpRequest&, net::IHttpSink&, std::stop_token) override { return {}; }
    bool FollowsRedirects() const override { return true; }
  };
  auto credential = std::make_shared<ScriptedCredential>(std::vector<std::optional<std::string>>{});
  try {
    DownloadsClient("https://cdn.example.com", 38, credential, std::make_shared<Following>());
    FAIL() << "accepted";
  } catch (const account::ArgumentError& error) {
    EXPECT_STREQ(error.what(), "the handler follows redirects");
  }
}

// This suite has its own name because GoogleTest doesn't allow TEST and TEST_F in one suite.
TEST(DownloadsClientPaths, EscapesTheChannelAsUriData) {
  EXPECT_EQ(DownloadsClient::ManifestPath("live"), "/v1/channels/live/manifest");
  // An escaped slash keeps the whole channel in one path segment, so "/../" can't climb to another
  // route, and %3F keeps the question mark from starting a query.
  EXPECT_EQ(DownloadsClient::ManifestPath("a b/../c?d"), "/v1/channels/a%20b%2F..%2Fc%3Fd/manifest");
  // é is escaped as its two UTF-8 bytes, C3 and A9, while the unreserved characters ~ _ . - stay
  // as they are.
  EXPECT_EQ(DownloadsClient::ManifestPath("é~_.-"), "/v1/channels/%C3%A9~_.-/manifest");
}

// ---- manifests ----

TEST_F(DownloadsClientTest, FetchesAManifestWithTheBuildAndTheToken) {
  Serve(kManifest, ScriptedAnswer::Text(200, "signed manifest"));
  EXPECT_EQ(Text(Client().ManifestAsync("live", {})), "signed manifest");
  const auto requests = RequestsTo(kManifest);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].Method, "GET");
  EXPECT_EQ(requests[0].Header("X-Launcher-Build"), "38");
  EXPECT_EQ(requests[0].Header("Authorization"), "Bearer t1");
  // A first request holds no bytes yet, so it has no Range. Without Accept-Encoding nothing
  // invites the server to encode the body on the way.
  EXPECT_EQ(requests[0].Header("Range"), std::nullopt);
  EXPECT_EQ(requests[0].Header("Accept-Encoding"), std::nullopt);
  // A fetch that succeeds logs nothing.
  EXPECT_TRUE(log_.Lines().empty());
}

TEST_F(DownloadsClientTest, AcceptsAManifestOfTheBoundAndRefusesOneByteMore) {
  // The bound itself is allowed: 16777216 bytes pass and 16777217 don't.
  const std::string exact(DownloadsClient::MaxManifestBytes, 'm');
  Serve(kManifest, ScriptedAnswer::Text(200, exact));
  EXPECT_EQ(Client().ManifestAsync("live", {}).size(), exact.size());
  Serve(kManifest, ScriptedAnswer::Text(200, exact + "m"));
  EXPECT_EQ(FailureOf([&] { client_->ManifestAsync("live", {}); }), Unavailable("the manifest is over 16777216 bytes"));
  // A chunked answer announces no length, so here the bound can only be kept by counting the bytes
  // as they arrive.
  Serve(kManifest, [&] {
    ScriptedAnswer chunked = ScriptedAnswer::Text(200, exact + "m");
    chunked.Chunked = true;
    return chunked;
  }());
  EXPECT_EQ(FailureOf([&] { client_->ManifestAsync("live", {}); }), Unavailable("the manifest is over 16777216 bytes"));
}

TEST_F(DownloadsClientTest, AManifestCutOffIsNotRetried) {
  ScriptedAnswer cut = ScriptedAnswer::Text(200, std::string(1000, 'm'));
  cut.CutBodyAfter = 10;
  Serve(kManifest, cut);
  EXPECT_EQ(FailureOf([&] { Client().ManifestAsync("live", {}); }), Unavailable("the manifest's download was cut off"));
  // One request only: a manifest that breaks off fails at once, where a blob would be resumed.
  EXPECT_EQ(RequestsTo(kManifest).size(), 1u);
}

TEST_F(DownloadsClientTest, ChannelNotGrantedIsItsOwnRefusal) {
  // The word in the body decides here: a 403 with another word is an ordinary unexpected answer,
  // as the next test shows.
  Serve(kManifest, ScriptedAnswer::Json(403, R"({"error":"channel_not_granted"})"));
  EXPECT_EQ(FailureOf([&] { Client().ManifestAsync("live", {}); }),
            (Failure{"ChannelNotGrantedException", "downloads doesn't grant this download token the live channel"}));
  EXPECT_EQ(log_.Lines(), std::vector<std::string>{std::string(kManifestLine) + ": 403 channel_not_granted"});
}

TEST_F(DownloadsClientTest, OtherAnswersAreUnexpectedWithTheirWordLogged) {
  struct Case {
    int status;
    std::string reason;
    std::string body;
    std::string message;
    std::string line;
  };
  // The JSON object is 19 characters long, so the padding brings the body to exactly 4096 bytes.
  // At that size the word is still read; with one more space it is not.
  const std::string word4096 = R"({"error":"too_big"})" + std::string(4096 - 19, ' ');
  const Case cases[] = {
      {403, "", R"({"error":"Not-Granted!"})", "downloads answered 403 Forbidden", ": 403 otranted"},
      {500, "", R"({"error":"oops","detail":7})", "downloads answered 500 Internal Server Error", ": 500 oops"},
      {404, "", "not json", "downloads answered 404 Not Found", ": 404, no error word"},
      {502, "", R"({"error":42})", "downloads answered 502 Bad Gateway", ": 502, no error word"},
      {503, "", R"(["error"])", "downloads answered 503 Service Unavailable", ": 503, no error word"},
      {429, "", word4096, "downloads answered 429 Too Many Requests", ": 429 too_big"},
      {429, "", word4096 + " ", "downloads answered 429 Too Many Requests", ": 429, no error word"},
      {302, "", "", "downloads answered 302 Found", ": 302, no error word"},
      {418, "I'm\x01 a \xff teapot\t", R"({"error":"teapot"})", "downloads answered 418 I'm a  teapot", ": 418 teapot"},
  };
  for (const Case& c : cases) {
    ScriptedAnswer answer = ScriptedAnswer::Json(c.status, c.body);
    answer.Reason = c.reason;
    // Gives the client somewhere to go, so that the plain 302 failure shows it didn't follow.
    if (c.status == 302) answer.With("Location", "https://elsewhere.example/");
    Serve(kManifest, answer);
    // Empties the log, so the comparison below sees this case's line alone.
    log_.Take();
    EXPECT_EQ(FailureOf([&] { Client().ManifestAsync("live", {}); }), Unavailable(c.message)) << c.status;
    EXPECT_EQ(log_.Lines(), std::vector<std::string>{kManifestLine + c.line}) << c.status;
  }
}

TEST_F(DownloadsClientTest, ANoAnswerIsUnavailableAndNamesTheFailure) {
  ScriptedAnswer closed;
  // The connection ends before any status line, so the failure can only name its kind, Network,
  // and has no status to show.
  closed.CloseWithoutAnswer = true;
  Serve(kManifest, closed);
  EXPECT_EQ(FailureOf([&] { Client().ManifestAsync("live", {}); }), Unavailable("downloads can't be reached (Network)"));
  EXPECT_EQ(log_.Lines(), std::vector<std::string>{std::string(kManifestLine) + ": no answer (Network)"});
}

TEST_F(DownloadsClientTest, ARefusedCertificateIsNoAnswerWithTheRefusalAsCause) {
  // Replaces the server with one whose certificate the client doesn't trust. This has to come
  // before Serve, which scripts the answer on the current server.
  server_ = std::make_unique<tests::TestHttpsServer>(account::AccountHttpFixture::UntrustedServed());
  Serve(kManifest, ScriptedAnswer::Text(200, "never"));
  // Caught by hand because the test also needs the cause, which FailureOf's type and text don't
  // carry.
  try {
    Client().ManifestAsync("live", {});
    FAIL() << "no failure";
  } catch (const DownloadUnavailableException& failure) {
    EXPECT_STREQ(failure.what(), "downloads can't be reached (CertificateRefused)");
    EXPECT_THROW(std::rethrow_exception(failure.Cause()), client::core::networking::CertificateRefusedException);
  }
  // The handshake failed before the request went out, so the token never reached that server.
  EXPECT_TRUE(server_->Requests().empty());
}

// The scriptable server speaks HTTP/1.1 only, and every test but this one runs over it: the
// client's behaviour does not depend on the version, and HTTP/1.1 keeps cut bodies and stalls
// byte-exact. This one shows that the downloads client asks for HTTP/2 where a server offers it.
TEST_F(DownloadsClientTest, OffersHttp2) {
  server_ = std::make_unique<tests::TestHttpsServer>(pki_.Served(), tests::HttpsServerOptions{.Alpn = {"h2", "http/1.1"}});
  // The outcome is ignored: the server can't speak the HTTP/2 it offers here, and only the
  // protocols the client listed matter.
  FailureOf([&] { Client().ManifestAsync("live", {}); });
  ASSERT_FALSE(server_->Alpn().empty());
  EXPECT_EQ(server_->Alpn().front(), "h2");
}

// ---- the credential ----

TEST_F(DownloadsClientTest, TheCredentialIsAskedOnceMoreAfterA401) {
  struct Case {
    const char* what;
    // What the credential answers, one value for each time it is asked.
    std::vector<std::optional<std::string>> values;
    std::vector<int> statuses;  // what the server answers, in turn
    Failure failure;
    // What the client passes with each ask: nothing the first time, then the value that was just
    // refused, which tells the credential that a new one is needed.
    std::vector<std::optional<std::string>> asked;
    // The Authorization headers that reached the server; empty where the client gave up before
    // sending.
    std::vector<std::string> sent;
  };
  const Case cases[] = {
      {"no credential", {std::nullopt}, {200}, Unauthorized("no download credential: sign in"), {std::nullopt}, {}},
      {"401 then none",
       {"Bearer t1", std::nullopt},
       {401},
       Unauthorized("downloads refused the credential, and there is no new one: sign in"),
       {std::nullopt, "Bearer t1"},
       {"Bearer t1"}},
      {"401 twice",
       {"Bearer t1", "Bearer t2"},
       {401},
       Unauthorized("downloads refused the credential twice: sign in"),
       {std::nullopt, "Bearer t1"},
       {"Bearer t1", "Bearer t2"}},
      {"401 then a new token", {"Bearer t1", "Bearer t2"}, {401, 200}, {}, {std::nullopt, "Bearer t1"},
       {"Bearer t1", "Bearer t2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts each case with a new server and credential, so the requests and asks of the case
    // before aren't counted again.
    SetUp();
    std::vector<tests::Route> turns;
    for (const int status : c.statuses) {
      turns.push_back([status](const tests::RecordedRequest&) {
        return status == 401 ? ScriptedAnswer::Json(401, R"({"error":"download_token_refused"})")
                             : ScriptedAnswer::Text(200, "manifest");
      });
    }
    // The last answer repeats, so the single 401 in "401 twice" serves both requests.
    ServeInTurn(kManifest, turns);
    DownloadsClient& client = Client(c.values);
    EXPECT_EQ(FailureOf([&] { client.ManifestAsync("live", {}); }), c.failure);
    EXPECT_EQ(credential_->Asked(), c.asked);
    std::vector<std::string> sent;
    // A request without the header would show up as an empty string instead of being left out.
    for (const auto& request : RequestsTo(kManifest)) sent.push_back(request.Header("Authorization").value_or(""));
    EXPECT_EQ(sent, c.sent);
  }
}

TEST_F(DownloadsClientTest, AMalformedTokenIsNeverSent) {
  for (const auto& [token, why] : {std::pair<std::string, std::string>{"a b", "a credential holds a space, a control "
                                                                             "or a non-ASCII character"},
                                   std::pair<std::string, std::string>{"t\xc3\xa9", "a credential holds a space, a "
                                                                                    "control or a non-ASCII character"},
                                   std::pair<std::string, std::string>{"", "an empty credential"}}) {
    // The answer is a function, so Bearer throws while the client is asking. The client has to
    // turn that invalid_argument into its own Unauthorized failure.
    auto credential = std::make_shared<ScriptedCredential>(
        std::vector<ScriptedCredential::Answer>{[token = token] { return DownloadAuthorization::Bearer(token); }});
    EXPECT_EQ(FailureOf([&] { Client(credential).ManifestAsync("live", {}); }),
              Unauthorized("the download credential can't be sent: " + why));
  }
  EXPECT_TRUE(server_->Requests().empty());
}

// ---- blobs ----

TEST_F(DownloadsClientTest, FetchesAndChecksAWholeBlob) {
  // The hash and size describe the content, while the body sent is its compressed form, so the
  // client must decompress before it can check either.
  const TestBlob blob = TestBlob::Of("chunk of the game " + std::string(5000, 'g'));
  Serve(blob.Path(), ScriptedAnswer::Text(200, blob.Body));
  EXPECT_EQ(Text(Client().BlobAsync(blob.Sha256, blob.Size(), {})), blob.Content);
  Serve(blob.Path(), [&] {
    ScriptedAnswer chunked = ScriptedAnswer::Text(200, blob.Body);
    chunked.Chunked = true;
    // Pieces of 7 bytes split the compressed stream at arbitrary points, so decompression has to
    // carry its state from one piece to the next.
    chunked.ChunkBytes = 7;
    return chunked;
  }());
  EXPECT_EQ(Text(client_->BlobAsync(blob.Sha256, blob.Size(), {})), blob.Content);
}

TEST_F(DownloadsClientTest, ResumesACutBlobFromTheBytesHeld) {
  // Noise hardly compresses, which keeps the body longer than the 300000 bytes after which it is
  // cut. The assertion below makes sure of it.
  const TestBlob blob = TestBlob::Of(tests::NoiseBytes(400000));
  ASSERT_GT(blob.Body.size(), 300000u);
  ServeInTurn(blob.Path(), {[&](const tests::RecordedRequest& request) {
                              ScriptedAnswer answer = ScriptedAnswer::Ranged(request, blob.Body, blob.EntityTag());
                              answer.CutBodyAfter = 300000;
                              return answer;
                            },
                            [&](const tests::RecordedRequest& request) {
                              return ScriptedAnswer::Ranged(request, blob.Body, blob.EntityTag());
                            }});
  const std::vector<std::uint8_t> got = Client().BlobAsync(blob.Sha256, blob.Size(), {});
  EXPECT_TRUE(Chunks::HashMatches(got, got.size(), blob.Sha256));
  const auto requests = RequestsTo(blob.Path());
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].Header("Range"), std::nullopt);
  EXPECT_EQ(requests[0].Header("If-Range"), std::nullopt);
  // The offset counts compressed bytes received, not bytes of the content.
  EXPECT_EQ(requests[1].Header("Range"), "bytes=300000-");
  // The quoted hash is the blob's entity tag. With If-Range, a server whose tag differs sends the
  // whole body instead of a part that wouldn't fit the bytes held.
  EXPECT_EQ(requests[1].Header("If-Range"), "\"" + blob.Sha256 + "\"");
}

TEST_F(DownloadsClientTest, AWholeAnswerToAResumeStartsOverFromTheFirstByte) {
  const TestBlob blob = TestBlob::Of(tests::NoiseBytes(100000));
  ServeInTurn(blob.Path(), {[&](const tests::RecordedRequest&) {
                              // This answer ignores Range, so the second request gets a 200 with
                              // everything. The client must drop its 5000 bytes first, or they
                              // would stand twice at the start of the stream.
                              ScriptedAnswer answer = ScriptedAnswer::Text(200, blob.Body);
                              answer.CutBodyAfter = 5000;
                              return answer;
                            },
                            [&](const tests::RecordedRequest&) { return ScriptedAnswer::Text(200, blob.Body); }});
  EXPECT_EQ(Text(Client().BlobAsync(blob.Sha256, blob.Size(), {})), blob.Content);
  EXPECT_EQ(RequestsTo(blob.Path()).at(1).Header("Range"), "bytes=5000-");
}

TEST_F(DownloadsClientTest, TheFourthCutOffEndsTheBlob) {
  const TestBlob blob = TestBlob::Of(tests::NoiseBytes(50000));
  ServeInTurn(blob.Path(), {[&](const tests::RecordedRequest& request) {
    ScriptedAnswer answer = ScriptedAnswer::Ranged(request, blob.Body, blob.EntityTag());
    // Counts from the start of each answer, so every try brings 1000 new bytes.
    answer.CutBodyAfter = 1000;
    return answer;
  }});
  EXPECT_EQ(FailureOf([&] { Client().BlobAsync(blob.Sha256, blob.Size(), {}); }),
            Unavailable("blob " + blob.Sha256 + " was cut off 4 times"));
  const auto requests = RequestsTo(blob.Path());
  ASSERT_EQ(requests.size(), 4u);
  // The tries start at 0, 1000, 2000 and 3000. New bytes each time don't reset the count, so the
  // fourth cut-off is final.
  EXPECT_EQ(requests[3].Header("Range"), "bytes=3000-");
}

TEST_F(DownloadsClientTest, SilenceForTheInactivityLimitIsACutOffThatIsResumed) {
  const TestBlob blob = TestBlob::Of(tests::NoiseBytes(50000));
  // The watch's clock moves on before the head and again between the head and the body, so the
  // test can tell when the client has the head, and then the body's first bytes, by the deadlines
  // they arm.
  const auto armedBy = timerClock_.Now() + DownloadsClient::Inactivity;
  ServeInTurn(blob.Path(), {[&](const tests::RecordedRequest&) {
                              // Makes the deadline armed at the head later than armedBy, which is
                              // the latest one possible before this step.
                              timerClock_.Advance(1s);
                              ScriptedAnswer answer = ScriptedAnswer::Text(200, blob.Body);
                              answer.CutBodyAfter = 2000;
                              answer.StallAfterCut = tests::TestHttpsServer::kForever;
                              answer.AfterHead = [this, armedBy] {
                                // Waits until the client has armed its deadline for the head;
                                // moving the clock sooner would make the two deadlines look alike.
                                if (WaitUntilArmedPast(armedBy)) timerClock_.Advance(1s);
                              };
                              return answer;
                            },
                            [&](const tests::RecordedRequest& request) {
                              return ScriptedAnswer::Ranged(request, blob.Body, blob.EntityTag());
                            }});
  std::stop_source stop;  // ends the fetch should the test fail before the cut-off
  auto fetch = std::async(std::launch::async,
                          [&] { return Client().BlobAsync(blob.Sha256, blob.Size(), stop.get_token()); });
  if (!WaitUntilArmedPast(armedBy + 1s)) {
    // A future from std::async waits for its task when destroyed, so leaving the test without this
    // stop would hang on the stalled transfer.
    stop.request_stop();
    FAIL() << "the body's first bytes never came";
  }
  // Then silence for the whole limit: the watch cuts the transfer off and it is resumed.
  timerClock_.Advance(DownloadsClient::Inactivity);
  // Moving the clock cuts nothing off by itself; the watch compares it with the deadlines when
  // checked.
  timer_->Check();
  EXPECT_EQ(Text(fetch.get()), blob.Content);
  EXPECT_EQ(RequestsTo(blob.Path()).at(1).Header("Range"), "bytes=2000-");
}

// A byte now and then keeps no transfer alive: under 1 KiB in the watch's window is a stall, cut
// off and resumed as silence is. Left alone, the trickle would end the body in 40 s with no
// resume.
TEST_F(DownloadsClientTest, ATrickleBelowAKibibytePerWindowIsACutOffThatIsResumed) {
  // 2000 bytes come at once and about 4000 are left to trickle, one every 10 ms.
  const TestBlob blob = TestBlob::Of(tests::NoiseBytes(6000));
  ServeInTurn(blob.Path(), {[&](const tests::RecordedRequest&) {
                              ScriptedAnswer answer = ScriptedAnswer::Text(200, blob.Body);
                              answer.CutBodyAfter = 2000;
                              answer.TrickleEvery = 10ms;
                              return answer;
                            },
                            [&](const tests::RecordedRequest& request) {
                              return ScriptedAnswer::Ranged(request, blob.Body, blob.EntityTag());
                            }});
  auto fetch = std::async(std::launch::async, [&] { return Client().BlobAsync(blob.Sha256, blob.Size(), {}); });
  // The request must have arrived before the clock moves, or the seconds would pass before there
  // is a trickle to judge.
  ASSERT_TRUE(server_->WaitForRequests(1));
  // A second of the watch's clock for every few real bytes, until the whole window has passed.
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  // Each round waits up to 20 ms of real time and then moves the watch by a second, so the watch
  // sees about two bytes per second.
  while (fetch.wait_for(20ms) != std::future_status::ready) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the trickle held the transfer";
    timerClock_.Advance(1s);
    timer_->Check();
  }
  EXPECT_EQ(Text(fetch.get()), blob.Content);
  const auto requests = RequestsTo(blob.Path());
  ASSERT_EQ(requests.size(), 2u);
  const std::string range = requests[1].Header("Range").value_or("");
  ASSERT_TRUE(range.starts_with("bytes=")) << range;
  // Bytes from the trickle are kept as well, so the resume starts at 2000 or a little later,
  // depending on timing.
  EXPECT_GE(std::stoi(range.substr(6)), 2000);
}

TEST_F(DownloadsClientTest, SilenceBeforeAnyAnswerIsNoAnswer) {
  ScriptedAnswer silent = ScriptedAnswer::Text(200, "late");
  // Nothing is sent at all, not even a status line. The failure is therefore one of reaching the
  // server, and not a download that was cut off.
  silent.StallBeforeHead = tests::TestHttpsServer::kForever;
  Serve(kManifest, silent);
  auto fetch = std::async(std::launch::async, [&] { return Client().ManifestAsync("live", {}); });
  ASSERT_TRUE(server_->WaitForRequests(1));
  // One step covers the whole limit, since the request is already waiting for its answer.
  timerClock_.Advance(DownloadsClient::Inactivity);
  timer_->Check();
  EXPECT_EQ(FailureOf([&] { fetch.get(); }), Unavailable("downloads can't be reached (TimedOut)"));
  EXPECT_EQ(log_.Lines(), std::vector<std::string>{std::string(kManifestLine) + ": no answer (TimedOut)"});
}

TEST_F(DownloadsClientTest, TheCallersStopIsACancellationAtAnyStep) {
  const TestBlob blob = TestBlob::Of(tests::NoiseBytes(50000));
  for (const bool beforeHead : {true, false}) {
    SCOPED_TRACE(beforeHead ? "before the head" : "in the body");
    // Gives each round its own server and log, as both are checked for exact contents below.
    SetUp();
    ScriptedAnswer stalled = ScriptedAnswer::Text(200, blob.Body);
    if (beforeHead) {
      stalled.StallBeforeHead = tests::TestHttpsServer::kForever;
    } else {
      stalled.CutBodyAfter = 1000;
      stalled.StallAfterCut = tests::TestHttpsServer::kForever;
    }
    Serve(blob.Path(), stalled);
    std::stop_source stop;
    auto fetch =
        std::async(std::launch::async, [&] { return Client().BlobAsync(blob.Sha256, blob.Size(), stop.get_token()); });
    ASSERT_TRUE(server_->WaitForRequests(1));
    stop.request_stop();
    EXPECT_EQ(FailureOf([&] { fetch.get(); }), Cancelled());
    // The broken transfer isn't taken for a cut-off: a stopped blob is not resumed, and nothing is
    // logged.
    EXPECT_EQ(RequestsTo(blob.Path()).size(), 1u);
    EXPECT_TRUE(log_.Lines().empty());
  }
  std::stop_source stopped;
  // A token stopped before the call gives the same cancellation as one stopped on the way.
  stopped.request_stop();
  EXPECT_EQ(FailureOf([&] { client_->ManifestAsync("live", stopped.get_token()); }), Cancelled());
}

TEST_F(DownloadsClientTest, A416ToAResumeEndsOrStartsOverByTheCompleteLength) {
  const TestBlob blob = TestBlob::Of(tests::NoiseBytes(20000));
  const std::string size = std::to_string(blob.Body.size());
  // The whole body came, but the connection broke before the answer's end as announced.
  const auto whole = [&](const tests::RecordedRequest&) {
    ScriptedAnswer answer = ScriptedAnswer::Text(200, blob.Body);
    // Announces 10 bytes more than are sent, so the client holds the full body and still sees the
    // transfer as cut off.
    answer.With("Content-Length", std::to_string(blob.Body.size() + 10));
    answer.CutBodyAfter = blob.Body.size();
    return answer;
  };
  const auto rangeNotSatisfiable = [](std::string contentRange) {
    return [contentRange](const tests::RecordedRequest&) {
      return ScriptedAnswer::Text(416).With("Content-Range", contentRange);
    };
  };

  // The 416 names a complete length equal to the bytes held. Nothing is missing then, and the blob
  // is finished from what is there without a third request.
  ServeInTurn(blob.Path(), {whole, rangeNotSatisfiable("bytes */" + size)});
  EXPECT_EQ(Text(Client().BlobAsync(blob.Sha256, blob.Size(), {})), blob.Content);
  EXPECT_EQ(RequestsTo(blob.Path()).size(), 2u);

  SetUp();
  // Here the complete length is one byte more than is held, so the held bytes can't be trusted to
  // be that body. The client drops them and asks again without Range.
  ServeInTurn(blob.Path(), {whole, rangeNotSatisfiable("bytes */" + std::to_string(blob.Body.size() + 1)),
                            [&](const tests::RecordedRequest&) { return ScriptedAnswer::Text(200, blob.Body); }});
  EXPECT_EQ(Text(Client().BlobAsync(blob.Sha256, blob.Size(), {})), blob.Content);
  auto requests = RequestsTo(blob.Path());
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1].Header("Range"), "bytes=" + size + "-");
  EXPECT_EQ(requests[2].Header("Range"), std::nullopt);

  SetUp();
  const auto garbage = rangeNotSatisfiable("garbage");
  // Answers by whether Range is present and not by turn, so the script fits however the client
  // goes on after the unreadable length.
  server_->On("GET", blob.Path(), [&](const tests::RecordedRequest& request) {
    return request.Header("Range") ? garbage(request) : whole(request);
  });
  EXPECT_EQ(FailureOf([&] { Client().BlobAsync(blob.Sha256, blob.Size(), {}); }),
            Unavailable("blob " + blob.Sha256 + " was cut off 4 times"));
  // The 416 counts toward the four cut-offs. Otherwise whole bodies and unreadable lengths could
  // follow each other without end.
  EXPECT_EQ(RequestsTo(blob.Path()).size(), 4u);
}

TEST_F(DownloadsClientTest, RangeAnswersToARequestWithoutRangeAreUnexpected) {
  const TestBlob blob = TestBlob::Of("small");
  struct Case {
    ScriptedAnswer answer;
    std::string message;
    std::vector<std::string> lines;
  };
  // A 416 or 206 only makes sense after a Range. The first request has none, so both end the fetch
  // at once; the 206 leaves no log line, unlike the two error statuses.
  const Case cases[] = {
      {ScriptedAnswer::Text(416).With("Content-Range", "bytes */0"), "downloads answered 416 Range Not Satisfiable",
       {std::string(kBlobLine) + ": 416, no error word"}},
      {ScriptedAnswer::Text(206, blob.Body).With("Content-Range", "bytes 0-10/11"),
       "downloads answered 206 Partial Content", {}},
      {ScriptedAnswer::Json(404, R"({"error":"no_such_blob"})"), "downloads answered 404 Not Found",
       {std::string(kBlobLine) + ": 404 no_such_blob"}},
  };
  for (const Case& c : cases) {
    Serve(blob.Path(), c.answer);
    log_.Take();
    EXPECT_EQ(FailureOf([&] { Client().BlobAsync(blob.Sha256, blob.Size(), {}); }), Unavailable(c.message));
    EXPECT_EQ(log_.Lines(), c.lines);
  }
}

TEST_F(DownloadsClientTest, A206MustStartAtTheBytesHeld) {
  const TestBlob blob = TestBlob::Of(tests::NoiseBytes(20000));
  // The first answer leaves 100 bytes held, and the second starts at byte 99. Appending it would
  // repeat one byte and spoil the stream, so the client refuses the answer by its Content-Range.
  ServeInTurn(blob.Path(), {[&](const tests::RecordedRequest&) {
                              ScriptedAnswer answer = ScriptedAnswer::Text(200, blob.Body);
                              answer.CutBodyAfter = 100;
                              return answer;
                            },
                            [&](const tests::RecordedRequest&) {
                              return ScriptedAnswer::Text(206, blob.Body.substr(99))
                                  .With("Content-Range", "bytes 99-" + std::to_string(blob.Body.size() - 1) + "/" +
                                                             std::to_string(blob.Body.size()));
                            }});
  EXPECT_EQ(FailureOf([&] { Client().BlobAsync(blob.Sha256, blob.Size(), {}); }),
            Unavailable("downloads answered 206 Partial Content"));
}

TEST_F(DownloadsClientTest, BodiesPastTheirBoundAreRefusedWithoutReadingOn) {
  const std::string content(1000, 'z');
  const TestBlob small = TestBlob::Of(content);
  // The bound on compressed bytes is the chunk's size plus a 64th of it plus 4096, here 1000 + 15
  // + 4096 = 5111. It leaves room for content that grows a little when compressed.
  const std::int64_t bound = 1000 + 1000 / 64 + 4096;
  // Stored, not compressed: the body is larger than the chunk it claims to be.
  Serve(small.Path(), ScriptedAnswer::Text(200, tests::NoiseBytes(10'000'000)));
  EXPECT_EQ(FailureOf([&] { Client().BlobAsync(small.Sha256, 1000, {}); }),
            Refused("blob " + small.Sha256 + " takes more than " + std::to_string(bound) + " compressed bytes"));

  // A small body that inflates far past its chunk.
  const std::string bomb = tests::Gzip(std::string(4'000'000, '\0'), 9);
  // Makes sure the body passes the bound on compressed bytes, so that only the limit on
  // decompressed bytes can refuse it.
  ASSERT_LT(static_cast<std::int64_t>(bomb.size()), bound);
  Serve(small.Path(), ScriptedAnswer::Text(200, bomb));
  // The limit is the 1000 bytes the caller named, so decompression has to stop there and not after
  // all 4000000 zeros.
  EXPECT_EQ(FailureOf([&] { client_->BlobAsync(small.Sha256, 1000, {}); }),
            Refused("blob " + small.Sha256 + " decompresses to more than its chunk's 1000 bytes"));
}

TEST_F(DownloadsClientTest, RefusesABlobNameOrSizeThatCantBeAChunk) {
  // Makes the client first, so that the calls below fail for their arguments alone.
  Client();
  // The hash becomes part of the request path, so only 64 lower-case hex digits pass. A name with
  // "../" could otherwise reach another route.
  EXPECT_THROW(client_->BlobAsync("../../v1/channels/live/manifest", 5, {}), std::invalid_argument);
  EXPECT_THROW(client_->BlobAsync(std::string(64, 'A'), 5, {}), std::invalid_argument);
  EXPECT_THROW(client_->BlobAsync(std::string(64, 'a'), -1, {}), std::invalid_argument);
  // One byte over 64 MiB, the largest size a chunk may have.
  EXPECT_THROW(client_->BlobAsync(std::string(64, 'a'), 67108865, {}), std::invalid_argument);
  EXPECT_TRUE(server_->Requests().empty());
}

TEST_F(DownloadsClientTest, ManyBlobsAtOnceThroughOneClient) {
  constexpr int kBlobs = 8;
  std::vector<TestBlob> blobs;
  // The index is the seed of the noise, so each blob has its own content, hash and path. The list
  // is complete before the routes below take references into it.
  for (int i = 0; i < kBlobs; ++i) blobs.push_back(TestBlob::Of(tests::NoiseBytes(200000, static_cast<std::uint32_t>(i))));
  for (const TestBlob& blob : blobs) {
    // Each one cut once, so that resumes interleave with the other transfers.
    ServeInTurn(blob.Path(), {[&blob](const tests::RecordedRequest& request) {
                                ScriptedAnswer answer = ScriptedAnswer::Ranged(request, blob.Body, blob.EntityTag());
                                answer.CutBodyAfter = 70000;
                                return answer;
                              },
                              [&blob](const tests::RecordedRequest& request) {
                                return ScriptedAnswer::Ranged(request, blob.Body, blob.EntityTag());
                              }});
  }
  // Made once, before the threads start, so that all eight fetches share the same client.
  DownloadsClient& client = Client();
  std::vector<std::future<std::vector<std::uint8_t>>> fetches;
  for (const TestBlob& blob : blobs) {
    // The async policy gives each fetch a thread of its own; with the default policy they might
    // run one after another, only when asked for.
    fetches.push_back(std::async(std::launch::async, [&client, &blob] { return client.BlobAsync(blob.Sha256, blob.Size(), {}); }));
  }
  for (int i = 0; i < kBlobs; ++i) EXPECT_EQ(Text(fetches[static_cast<std::size_t>(i)].get()), blobs[static_cast<std::size_t>(i)].Content);
  // Two requests for each blob, the one that is cut and its resume: 16 in all.
  EXPECT_EQ(server_->Requests().size(), 2u * kBlobs);
  // More than one connection shows that the transfers didn't all queue on a single one.
  EXPECT_GT(server_->Connections(), 1);
}

}  // namespace
}  // namespace velkorand::launcher::core::updates
