// The transport's behaviour as a service client sees it, against a loopback HTTPS server.
#include "launcher/core/net/CurlHandler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <functional>
#include <future>
#include <thread>

#include "launcher/core/base/Cancelled.h"
#include "launcher/core/net/AccountHttp.h"
#include "tests/support/TempHome.h"
#include "tests/support/TestHttpsServer.h"
#include "tests/support/TestHttpsServerClient.h"
#include "tests/support/TestPki.h"

namespace velkorand::launcher::core::net {
namespace {

using client::core::networking::VelkorandRoot;
using tests::RecordedRequest;
using tests::ScriptedAnswer;
using tests::TestHttpsServer;
using tests::TestPki;

// GoogleTest builds a new fixture for each test, so recorded requests and pooled connections start
// empty every time. The members depend on their order: the server and the handler are both made
// from pki, and destruction in reverse drops the handler before the server it talks to.
class CurlHandlerTest : public testing::Test {
 protected:
  // Each call builds an independent handler that accepts the chain under this fixture's own root
  // and discards its log lines. ConnectionsAreReusedWithinAHandlerOnly calls it a second time to
  // get a handler with connections of its own.
  std::unique_ptr<IHttpHandler> AccountHandler() {
    return AccountHttp::Handler([](std::string_view) {}, "ACCOUNT", {.Root = VelkorandRoot::Read(pki.RootCert.Pem())});
  }

  TestPki pki = TestPki::Standard();
  TestHttpsServer server{pki.Served()};
  std::unique_ptr<IHttpHandler> handler = AccountHandler();
};

TEST_F(CurlHandlerTest, SendsTheRequestAsGivenAndReadsTheWholeAnswer) {
  // The route is registered without a query while the request below carries ?x=1, so this answer
  // arrives only because routes match on the path alone.
  server.On("POST", "/api/v1/login/password", [](const RecordedRequest&) {
    return ScriptedAnswer::Json(401, R"({"error":"bad"})")
        .With("Date", "Mon, 21 Dec 2026 05:00:00 GMT")
        .With("WWW-Authenticate", "Basic realm=\"x\"")
        .With("www-authenticate", "Bearer error=\"invalid_token\"")
        .With("Content-Range", "bytes 0-9/100");
  });
  HttpRequest request = tests::Get(server.Url("/api/v1/login/password?x=1"));
  request.Method = "POST";
  request.Headers = {{"Content-Type", "application/json"}, {"X-Launcher-Build", "38"}, {"Authorization", "Bearer t"}};
  request.Body = R"({"username":"a"})";
  const auto got = tests::Fetch(*handler, request);

  // A 401 is an answer, not a transport failure, so Failure must still be None. ASSERT ends the
  // test here because the checks below read a head that a failed transfer might not have.
  ASSERT_EQ(got.Result.Failure, HttpFailure::None) << got.Result.Message;
  EXPECT_TRUE(got.Result.HeadArrived);
  EXPECT_EQ(got.Result.Head.Status, 401);
  // The server sends "Date" and the lookup asks for "date", so header names must be matched
  // without regard to case.
  EXPECT_EQ(got.Result.Head.Header("date"), "Mon, 21 Dec 2026 05:00:00 GMT");
  // The two fields differ only in the case of their names. They must come back as two values in
  // the order sent, neither joined nor overwritten by the later one.
  EXPECT_EQ(got.Result.Head.AllHeaders("WWW-Authenticate"),
            (std::vector<std::string>{"Basic realm=\"x\"", "Bearer error=\"invalid_token\""}));
  EXPECT_EQ(got.Result.Head.Header("Content-Range"), "bytes 0-9/100");
  EXPECT_EQ(got.Body, R"({"error":"bad"})");

  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  const RecordedRequest& seen = requests[0];
  EXPECT_EQ(seen.Method, "POST");
  EXPECT_EQ(seen.Target, "/api/v1/login/password?x=1");
  EXPECT_EQ(seen.Version, "HTTP/1.1");
  EXPECT_EQ(seen.Sni, "localhost");
  EXPECT_EQ(seen.Header("Content-Type"), "application/json");
  EXPECT_EQ(seen.Header("X-Launcher-Build"), "38");
  EXPECT_EQ(seen.Header("Authorization"), "Bearer t");
  // libcurl can add "Expect: 100-continue" to a request with a body by itself. std::nullopt means
  // the header was absent, which is different from present but empty.
  EXPECT_EQ(seen.Header("Expect"), std::nullopt);
  EXPECT_EQ(seen.Body, R"({"username":"a"})");
}

TEST_F(CurlHandlerTest, MethodsCarryTheirBodiesOrNone) {
  server.OnAny([](const RecordedRequest& request) { return ScriptedAnswer::Text(200, "m=" + request.Method); });
  struct Case {
    std::string method;
    std::optional<std::string> body;
    std::string expectedBody;  // what reaches the caller
  };
  // The script produces "m=HEAD" for the HEAD row too, but an HTTP answer to HEAD carries no body,
  // so the caller must see an empty one. DELETE appears twice because it is valid both with and
  // without a body.
  for (const Case& c : std::vector<Case>{{"GET", std::nullopt, "m=GET"},
                                         {"HEAD", std::nullopt, ""},
                                         {"POST", std::nullopt, "m=POST"},
                                         {"PUT", std::string("put-body"), "m=PUT"},
                                         {"DELETE", std::nullopt, "m=DELETE"},
                                         {"DELETE", std::string("{}"), "m=DELETE"}}) {
    HttpRequest request = tests::Get(server.Url("/thing"));
    request.Method = c.method;
    request.Body = c.body;
    const auto got = tests::Fetch(*handler, request);
    EXPECT_EQ(got.Result.Failure, HttpFailure::None) << c.method << ": " << got.Result.Message;
    EXPECT_EQ(got.Body, c.expectedBody) << c.method;
    // The fixture's server lives through the whole loop and its list grows by one per case, so the
    // newest entry belongs to this case. The copy stays valid after the list returned by the call
    // is gone.
    const RecordedRequest seen = server.Requests().back();
    EXPECT_EQ(seen.Method, c.method);
    // value_or("") makes an absent body and an empty one look alike here; the Content-Length check
    // below is what pins down the POST without a body.
    EXPECT_EQ(seen.Body, c.body.value_or("")) << c.method;
    // No form type invented for a body the caller did not type.
    EXPECT_EQ(seen.Header("Content-Type"), std::nullopt) << c.method;
    // A POST without a body must still state a length of zero, so that the server knows nothing
    // follows the head.
    if (c.method == "POST") {
      EXPECT_EQ(seen.Header("Content-Length"), "0");
    }
  }
}

TEST_F(CurlHandlerTest, RedirectAnswerReachesTheCallerUnchanged) {
  server.On("GET", "/old", [&](const RecordedRequest&) {
    return ScriptedAnswer::Text(302, "moved").With("Location", server.Url("/new"));
  });
  // This route exists so that a followed redirect would succeed and show itself as status 200,
  // body "new" and a second recorded request, instead of failing for some unrelated reason.
  server.On("GET", "/new", [](const RecordedRequest&) { return ScriptedAnswer::Text(200, "new"); });
  const auto got = tests::Fetch(*handler, tests::Get(server.Url("/old")));
  EXPECT_EQ(got.Result.Failure, HttpFailure::None);
  EXPECT_EQ(got.Result.Head.Status, 302);
  EXPECT_EQ(got.Result.Head.Header("Location"), server.Url("/new"));
  EXPECT_EQ(got.Body, "moved");
  EXPECT_EQ(got.Result.Url, server.Url("/old"));
  EXPECT_EQ(server.Requests().size(), 1u);
}

// The clients tell a followed redirect by comparing the answer's address with the one they asked
// for, so the transport must report exactly the address asked for when it follows none.
TEST_F(CurlHandlerTest, TheAnswerCarriesTheAddressItCameFrom) {
  // Every path answers 301, /elsewhere included, so the status cannot tell whether the redirect
  // was followed. The comparison of Url can.
  server.OnAny([](const RecordedRequest&) { return ScriptedAnswer::Text(301, "").With("Location", "/elsewhere"); });
  // The second address has a query and a percent escape. Both must come back character for
  // character, because a normalised "%20" would make an unfollowed request look redirected.
  const std::string cases[] = {
      server.Url("/api/v1/status"),
      server.Url("/api/v1/login/password?x=1&y=%20"),
      server.Url("/"),
  };
  for (const std::string& url : cases) {
    SCOPED_TRACE(url);
    const auto got = tests::Fetch(*handler, tests::Get(url));
    EXPECT_EQ(got.Result.Head.Status, 301);
    EXPECT_EQ(got.Result.Url, url);
  }
}

// Stands outside the fixture because the server needs its own protocol list, with h2 placed first
// so that HTTP/1.1 is not chosen merely by the server's preference.
TEST(CurlHandlerVersions, AccountRequestsSpeakHttp11ToAServerOfferingH2) {
  const TestPki pki = TestPki::Standard();
  TestHttpsServer server(pki.Served(), {.Alpn = {"h2", "http/1.1"}});
  server.OnAny([](const RecordedRequest&) { return ScriptedAnswer::Text(200, "ok"); });
  auto handler =
      AccountHttp::Handler([](std::string_view) {}, "ACCOUNT", {.Root = VelkorandRoot::Read(pki.RootCert.Pem())});

  const auto got = tests::Fetch(*handler, tests::Get(server.Url("/api/v1/status")));
  ASSERT_EQ(got.Result.Failure, HttpFailure::None) << got.Result.Message;
  // Comparing the whole list also shows that only one handshake took place, with no first attempt
  // at h2 followed by a fallback.
  EXPECT_EQ(server.Alpn(), std::vector<std::string>{"http/1.1"});
  EXPECT_EQ(server.Requests().at(0).Version, "HTTP/1.1");

  // A new connection offers h2 when a client asks for it (this server then hangs up).
  auto fresh =
      AccountHttp::Handler([](std::string_view) {}, "ACCOUNT", {.Root = VelkorandRoot::Read(pki.RootCert.Pem())});
  // A fresh handler holds no open HTTP/1.1 connection that could serve this request, so a new
  // handshake is certain. The result of the fetch is ignored because only the protocol agreed in
  // that handshake matters.
  HttpRequest http2 = tests::Get(server.Url("/v1/blobs/a"));
  http2.Version = HttpVersion::Http2;
  tests::Fetch(*fresh, http2);
  EXPECT_EQ(server.Alpn().back(), "h2");
}

TEST_F(CurlHandlerTest, StopAbortsATransferStalledInItsBodyAtOnce) {
  server.OnAny([](const RecordedRequest&) {
    ScriptedAnswer answer = ScriptedAnswer::Text(200, std::string(1000, 'x'));
    // The server sends 10 of the 1000 bytes and then goes quiet with the connection open, so the
    // client is left waiting in the middle of the body.
    answer.CutBodyAfter = 10;
    answer.StallAfterCut = TestHttpsServer::kForever;
    return answer;
  });
  std::stop_source stop;
  std::promise<void> bodyStarted;
  tests::CollectingSink sink;
  std::atomic<bool> signalled{false};
  sink.OnDataHook = [&](std::size_t) {
    // The hook may run more than once, and a second set_value on the same promise would throw.
    // exchange lets only the first call through.
    if (!signalled.exchange(true)) bodyStarted.set_value();
    return true;
  };
  HttpRequest request = tests::Get(server.Url("/v1/blobs/big"));
  // Far longer than the waits below, so a transfer that ends in time was ended by the stop and not
  // by its own time limit.
  request.Timeout = std::chrono::minutes(5);

  // Send blocks until the transfer ends, so it runs on another thread. The future is declared
  // after everything the lambda captures by reference; its destructor waits for the task, so those
  // objects outlive it even when an ASSERT returns early.
  auto sending = std::async(std::launch::async, [&] { return handler->Send(request, sink, stop.get_token()); });
  // Waiting for the first bytes places the stop inside the body, past the connection and the head,
  // which the next test covers.
  ASSERT_EQ(bodyStarted.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  const auto asked = std::chrono::steady_clock::now();
  stop.request_stop();
  ASSERT_EQ(sending.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  // The five-second wait above only bounds the test; this is the real requirement, that the stop
  // takes effect within a second although no more data arrives to wake the transfer.
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(1));
  // Cancellation leaves Send as an exception, not as an HttpFailure value, and the future rethrows
  // it here.
  EXPECT_THROW(sending.get(), base::Cancelled);
  // Bytes delivered before the stop stay in the sink, so a caller that catches Cancelled may be
  // holding part of a body.
  EXPECT_EQ(sink.Body, std::string(10, 'x'));
}

TEST_F(CurlHandlerTest, StopBeforeTheHeadAndBeforeSendingThrowsCancelled) {
  server.OnAny([](const RecordedRequest&) {
    ScriptedAnswer answer = ScriptedAnswer::Text(200, "late");
    answer.StallBeforeHead = TestHttpsServer::kForever;
    return answer;
  });
  std::stop_source stop;
  auto sending = std::async(std::launch::async, [&] { return tests::Fetch(*handler, tests::Get(server.Url("/")), stop.get_token()); });
  // Once the server has the request and holds back its head, the client can only be waiting for
  // that head, so the stop lands in that phase.
  ASSERT_TRUE(server.WaitForRequests(1));
  stop.request_stop();
  EXPECT_THROW(sending.get(), base::Cancelled);

  // A stop source cannot be reset, so this token is already stopped when the call begins. The
  // request count staying at 1 shows that nothing was sent.
  EXPECT_THROW(tests::Fetch(*handler, tests::Get(server.Url("/")), stop.get_token()), base::Cancelled);
  EXPECT_EQ(server.Requests().size(), 1u);
}

TEST_F(CurlHandlerTest, TimeOutCoversTheWaitForTheHeadAndForTheBody) {
  server.On("GET", "/no-head", [](const RecordedRequest&) {
    ScriptedAnswer answer = ScriptedAnswer::Text(200, "late");
    answer.StallBeforeHead = TestHttpsServer::kForever;
    return answer;
  });
  server.On("GET", "/no-body", [](const RecordedRequest&) {
    ScriptedAnswer answer = ScriptedAnswer::Text(200, "late");
    answer.StallAfterHead = TestHttpsServer::kForever;
    return answer;
  });
  // The elements are turned into std::string so that the comparison with "/no-body" below compares
  // text and not pointers.
  for (const std::string path : {"/no-head", "/no-body"}) {
    HttpRequest request = tests::Get(server.Url(path));
    request.Timeout = std::chrono::milliseconds(300);
    const auto got = tests::Fetch(*handler, request);
    EXPECT_EQ(got.Result.Failure, HttpFailure::TimedOut) << path;
    // Both stalls give TimedOut; HeadArrived is what tells them apart, false for /no-head and true
    // for /no-body.
    EXPECT_EQ(got.Result.HeadArrived, path == "/no-body") << path;
  }
}

TEST_F(CurlHandlerTest, SinkCanStopTheTransferAtTheHeadOrInTheBody) {
  server.OnAny([](const RecordedRequest&) { return ScriptedAnswer::Text(200, std::string(100000, 'y')); });
  tests::CollectingSink atHead;
  // A hook that returns false stops the transfer. The status is 200, so this one refuses at the
  // head and no body byte may reach the sink.
  atHead.OnHeadHook = [](const HttpResponseHead& head) { return head.Status != 200; };
  // An empty stop token can never be triggered, so the sink is the only thing here that asks for
  // an end.
  auto result = handler->Send(tests::Get(server.Url("/")), atHead, {});
  EXPECT_EQ(result.Failure, HttpFailure::StoppedBySink);
  EXPECT_TRUE(result.HeadArrived);
  EXPECT_TRUE(atHead.Body.empty());

  tests::CollectingSink inBody;
  inBody.OnDataHook = [](std::size_t soFar) { return soFar < 10; };
  result = handler->Send(tests::Get(server.Url("/")), inBody, {});
  EXPECT_EQ(result.Failure, HttpFailure::StoppedBySink);
  // The exact size is left open because data arrives in pieces of no fixed length, and the piece
  // that takes the count to 10 or more may be far larger than 10 bytes.
  EXPECT_LT(inBody.Body.size(), 100000u);
}

TEST_F(CurlHandlerTest, CutBodyAndSilentCloseAreNetworkFailures) {
  server.On("GET", "/cut", [](const RecordedRequest&) {
    ScriptedAnswer answer = ScriptedAnswer::Text(200, std::string(1000, 'z'));
    // Without a stall after the cut, the connection ends 900 bytes short of the 1000 promised.
    // That must count as a failure and not as a short but complete answer.
    answer.CutBodyAfter = 100;
    return answer;
  });
  server.On("GET", "/silent", [](const RecordedRequest&) {
    ScriptedAnswer answer;
    answer.CloseWithoutAnswer = true;
    return answer;
  });
  const auto cut = tests::Fetch(*handler, tests::Get(server.Url("/cut")));
  EXPECT_EQ(cut.Result.Failure, HttpFailure::Network);
  EXPECT_TRUE(cut.Result.HeadArrived);
  // The 100 bytes that did arrive are still handed over, so a caller has to look at Failure before
  // using the body.
  EXPECT_EQ(cut.Body, std::string(100, 'z'));
  EXPECT_FALSE(cut.Result.Message.empty());

  const auto silent = tests::Fetch(*handler, tests::Get(server.Url("/silent")));
  EXPECT_EQ(silent.Result.Failure, HttpFailure::Network);
  EXPECT_FALSE(silent.Result.HeadArrived);
}

TEST_F(CurlHandlerTest, ConnectionsAreReusedWithinAHandlerOnly) {
  server.OnAny([](const RecordedRequest&) { return ScriptedAnswer::Text(200, "again"); });
  tests::Fetch(*handler, tests::Get(server.Url("/a")));
  // Starts only after the first fetch has returned, when that connection is idle again and can be
  // reused.
  tests::Fetch(*handler, tests::Get(server.Url("/b")));
  auto other = AccountHandler();
  tests::Fetch(*other, tests::Get(server.Url("/c")));
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].Connection, requests[1].Connection);
  EXPECT_NE(requests[2].Connection, requests[0].Connection);
}

// Two unrelated authorities are in play: the server's chain comes from publicAuthority, while the
// account handler is given only the root of ours. The downloads handler also gets
// publicAuthority's root through a CA file, so it accepts what the account handler must refuse.
TEST(CurlHandlerPools, AConnectionTheDownloadsRuleAcceptedNeverServesTheAccountHandler) {
  tests::TempHome home;
  const TestPki ours = TestPki::Standard();
  const TestPki publicAuthority = TestPki::Standard();
  const auto caFile = home.Path("public.pem");
  TestPki::WritePem(caFile, {publicAuthority.RootCert});
  TestHttpsServer server(publicAuthority.Served());
  server.OnAny([](const RecordedRequest&) { return ScriptedAnswer::Text(200, "cdn"); });
  const auto root = VelkorandRoot::Read(ours.RootCert.Pem());
  std::vector<std::string> lines;
  auto downloads = AccountHttp::DownloadsHandler([](std::string_view) {}, {.Root = root, .SystemCaFile = caFile});
  auto account = AccountHttp::Handler([&](std::string_view line) { lines.emplace_back(line); }, "ACCOUNT", {.Root = root});

  // The order matters. The first download leaves an accepted connection to this very host and
  // port, which the account request would use if the handlers shared a pool. The last download
  // shows that the refusal did not disturb the downloads handler.
  EXPECT_EQ(tests::Fetch(*downloads, tests::Get(server.Url("/v1/blobs/a"))).Result.Failure, HttpFailure::None);
  EXPECT_EQ(tests::Fetch(*account, tests::Get(server.Url("/api/v1/me"))).Result.Failure,
            HttpFailure::CertificateRefused);
  EXPECT_EQ(tests::Fetch(*downloads, tests::Get(server.Url("/v1/blobs/b"))).Result.Failure, HttpFailure::None);
  EXPECT_EQ(lines, std::vector<std::string>{"[ACCOUNT] certificate refused: Untrusted"});
  // Only the two downloads are recorded: the account request ended at the certificate, before any
  // of it was sent to the server.
  EXPECT_EQ(server.Requests().size(), 2u);
}

TEST(CurlHandlerNoServer, ARefusedConnectionIsANetworkFailure) {
  // The server is created only to obtain a port, and is destroyed at the end of the block so that
  // nothing listens there when the request is made.
  int port = 0;
  {
    TestHttpsServer gone(TestPki::Standard().Served());
    port = gone.Port();
  }
  auto handler = AccountHttp::Handler([](std::string_view) {}, "STATUS");
  const auto got = tests::Fetch(*handler, tests::Get("https://localhost:" + std::to_string(port) + "/api/v1/status"));
  EXPECT_EQ(got.Result.Failure, HttpFailure::Network);
  EXPECT_FALSE(got.Result.HeadArrived);
  EXPECT_FALSE(got.Result.Message.empty());
  EXPECT_FALSE(got.Result.Cause);
  // No answer came, so there is no address to report; the address asked for is not filled in as a
  // substitute.
  EXPECT_EQ(got.Result.Url, "");
}

TEST_F(CurlHandlerTest, RefusesWhatItMustNotSend) {
  HttpRequest injected = tests::Get(server.Url("/"));
  // Written out as it stands, this value would end its own line after "a" and put "X-Evil: 1" on
  // the wire as a separate header.
  injected.Headers = {{"X-Note", "a\r\nX-Evil: 1"}};
  EXPECT_EQ(tests::Fetch(*handler, injected).Result.Failure, HttpFailure::Network);
  // Same host and port as the TLS server, so the scheme is the only thing wrong with this address.
  const auto plain = tests::Fetch(*handler, tests::Get("http://localhost:" + std::to_string(server.Port()) + "/"));
  EXPECT_EQ(plain.Result.Failure, HttpFailure::Network);
  EXPECT_TRUE(server.Requests().empty());
}

TEST_F(CurlHandlerTest, ManyThreadsShareOneHandler) {
  server.OnAny([](const RecordedRequest& request) { return ScriptedAnswer::Text(200, request.Path); });
  std::vector<std::thread> threads;
  std::atomic<int> good{0};
  for (int t = 0; t < 6; ++t) {
    // t is captured by value because the loop changes it while the threads run; the rest is shared
    // by reference and outlives the threads, which are joined below.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 5; ++i) {
        const std::string path = "/t" + std::to_string(t) + "/" + std::to_string(i);
        const auto got = tests::Fetch(*handler, tests::Get(server.Url(path)));
        // The server echoes the path, so an answer delivered to the wrong thread does not count as
        // good. Six threads with five requests each must reach 30.
        if (got.Result.Failure == HttpFailure::None && got.Body == path) ++good;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(good.load(), 30);
}

// Every request of a round needs a connection of its own at the same moment as the others. Each
// handler's first round runs full handshakes side by side (the certificate check on a root no
// handshake has read before, and for downloads the system store as well); its later rounds run
// resumed ones. Under the ThreadSanitizer build this is where two handshakes touching one TLS
// session, one certificate or one store would show.
struct ConcurrentCase {
  // Used as the suffix of the test name, so it must be unique among the cases and made of letters,
  // digits and underscores only.
  const char* Name;
  // Takes the PKI as a parameter because each test creates a new one, and the handler has to
  // accept that test's root.
  std::function<std::unique_ptr<IHttpHandler>(const TestPki&)> Make;
};

class ConcurrentHandshakesTest : public testing::TestWithParam<ConcurrentCase> {};

TEST_P(ConcurrentHandshakesTest, EveryRequestGetsItsOwnCheckedOrResumedConnection) {
  const TestPki pki = TestPki::Standard();
  TestHttpsServer server(pki.Served());
  server.OnAny([](const RecordedRequest& request) {
    ScriptedAnswer answer = ScriptedAnswer::Text(200, request.Path);
    // Closing after each answer rules out reuse, so every request has to open a connection of its
    // own.
    answer.CloseAfter = true;
    return answer;
  });
  constexpr int kThreads = 8;
  constexpr int kHandlers = 4;
  constexpr int kRoundsEach = 4;
  std::vector<std::unique_ptr<IHttpHandler>> handlers;
  for (int h = 0; h < kHandlers; ++h) handlers.push_back(GetParam().Make(pki));
  // The barrier resets itself after each release, so one object serves all 16 rounds. Every thread
  // must arrive in every round: one that left its loop early would block the others for good,
  // which is why the threads count successes and never bail out.
  std::barrier round(kThreads);
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int r = 0; r < kHandlers * kRoundsEach; ++r) {
        round.arrive_and_wait();
        const std::string path = "/r" + std::to_string(r) + "/t" + std::to_string(t);
        // Integer division gives each handler four rounds in a row: rounds 0 to 3 use handler 0,
        // rounds 4 to 7 handler 1, and round 15 handler 3. All eight threads are therefore on the
        // same handler in any round.
        const auto got = tests::Fetch(*handlers[r / kRoundsEach], tests::Get(server.Url(path)));
        if (got.Result.Failure == HttpFailure::None && got.Body == path) ++good;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(good.load(), kThreads * kHandlers * kRoundsEach);
  // 8 threads × 4 handlers × 4 rounds make 128 requests, and exactly as many connections: fewer
  // would mean reuse, more would mean hidden retries.
  EXPECT_EQ(server.Connections(), kThreads * kHandlers * kRoundsEach);
  EXPECT_EQ(server.FailedHandshakes(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Handlers, ConcurrentHandshakesTest,
    testing::Values(
        ConcurrentCase{"Account",
                       [](const TestPki& pki) {
                         return AccountHttp::Handler([](std::string_view) {}, "ACCOUNT",
                                                     {.Root = VelkorandRoot::Read(pki.RootCert.Pem())});
                       }},
        // The system store finds nothing for the test chain, so every full handshake also runs a
        // failing system check over the one shared store before the private chain accepts it.
        ConcurrentCase{"DownloadsWithTheSystemStore",
                       [](const TestPki& pki) {
                         return AccountHttp::DownloadsHandler([](std::string_view) {},
                                                              {.Root = VelkorandRoot::Read(pki.RootCert.Pem())});
                       }}),
    [](const testing::TestParamInfo<ConcurrentCase>& info) { return std::string(info.param.Name); });

TEST(CurlHandlerHosts, DialledHostIsTheUrlsHostWithoutBrackets) {
  EXPECT_EQ(CurlHandler::DialledHost("https://auth.velkorand.test:8443/api?x"), "auth.velkorand.test");
  // Brackets belong to the URL's syntax for IPv6 and are not part of the address, so they are
  // dropped along with the port.
  EXPECT_EQ(CurlHandler::DialledHost("https://[::1]:443/"), "::1");
  EXPECT_EQ(CurlHandler::DialledHost("https://127.0.0.1/"), "127.0.0.1");
  // Text that cannot be read as a URL gives an empty string instead of an exception.
  EXPECT_EQ(CurlHandler::DialledHost("not a url"), "");
}

}  // namespace
}  // namespace velkorand::launcher::core::net

namespace velkorand::launcher::core::net {
namespace {

TEST_F(CurlHandlerTest, KeepsOnlyThePrintableTextOfTheReasonPhrase) {
  // In the second case the tab becomes a single space and the outer spaces go. In the third the
  // bell character and both bytes of the accented letter go, and so does the space left at the
  // end, giving "Bell and".
  const std::pair<std::string, std::string> cases[] = {
      {"Teapot", "Teapot"}, {"  Spaced\tOut  ", "Spaced Out"}, {"Bell\x07 and \xc3\xa9", "Bell and"}};
  for (const auto& [sent, kept] : cases) {
    // Registering the same route again has to replace the previous answer, or the second case
    // would still see "Teapot". The init-capture gives the lambda its own copy of the string.
    server.On("GET", "/reason", [sent = sent](const RecordedRequest&) {
      ScriptedAnswer answer = ScriptedAnswer::Text(418);
      answer.Reason = sent;
      return answer;
    });
    const auto got = tests::Fetch(*handler, tests::Get(server.Url("/reason")));
    ASSERT_EQ(got.Result.Failure, HttpFailure::None) << got.Result.Message;
    EXPECT_EQ(got.Result.Head.Reason, kept);
  }
}

TEST_F(CurlHandlerTest, WithoutATimeOutOnlyTheStopEndsAStalledTransfer) {
  ScriptedAnswer stalled = ScriptedAnswer::Text(200, "late");
  stalled.StallBeforeHead = TestHttpsServer::kForever;
  server.On("GET", "/stalled", [stalled](const RecordedRequest&) { return stalled; });
  HttpRequest request = tests::Get(server.Url("/stalled"));
  // Removes the request's time limit, so no deadline can end this transfer and the stop below has
  // to.
  request.Timeout = HttpRequest::NoTimeout;
  std::stop_source stop;
  auto fetch = std::async(std::launch::async, [&] { return tests::Fetch(*handler, request, stop.get_token()); });
  ASSERT_TRUE(server.WaitForRequests(1));
  // Here a status of timeout is the good outcome: the fetch is still waiting after 200 ms. It also
  // ensures that the stop arrives during the stall.
  EXPECT_EQ(fetch.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  stop.request_stop();
  EXPECT_THROW(fetch.get(), base::Cancelled);
}

}  // namespace
}  // namespace velkorand::launcher::core::net
