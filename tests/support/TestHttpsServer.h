#pragma once
// A scriptable HTTPS server on the loopback interface for tests of the service clients.
//
// It listens on 127.0.0.1 (and on ::1 with the same port when it can), presents exactly the chain
// it is given, speaks HTTP/1.1 with keep-alive, records every request, and answers each one with
// what the route for its method and path returns. A thread serves each connection; the destructor
// wakes every stalled answer, closes every connection and joins the threads. Constructing one
// ignores SIGPIPE in the test process, so writes to an abandoned connection just fail.
//
//   TestHttpsServer server(TestPki::Standard().Served());
//   server.On("POST", "/api/v1/login/password", [](const RecordedRequest& request) {
//     EXPECT_EQ(request.Header("Content-Type"), "application/json");
//     return ScriptedAnswer::Json(200, R"({"challenge":"c"})");
//   });
//   server.On("GET", "/slow", [](const RecordedRequest&) {
//     ScriptedAnswer answer = ScriptedAnswer::Text(200, "0123456789");
//     answer.StallAfterHead = TestHttpsServer::kForever;  // until the client gives up
//     return answer;
//   });
//   ... client.Send(server.Url("/api/v1/login/password")) ...
//   ASSERT_EQ(server.Requests().size(), 1u);
//
// Routes match the method and the path without its query ("*" as the method matches any);
// an unrouted request is answered 404. Routes run on connection threads, so a route that touches
// test state must guard it (gtest assertions inside a route are fine). Add routes before the
// client sends, or guard the timing yourself: On() may be called at any time.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/TestPki.h"
#include "tools/service-kit/HttpsServer.h"

namespace velkorand::tests {

// Every request as it arrived: method, target, path, version, headers, body, ALPN, SNI and the
// connection it came on.
using RecordedRequest = tools::ServerRequest;

// An answer as ServerAnswer writes it (status, reason, headers, body, "Connection: close" with
// CloseAfter; a Content-Length for Body unless Headers hold one), and the faults to script into it.
struct ScriptedAnswer : tools::ServerAnswer {
  std::chrono::milliseconds StallBeforeHead{0};  // wait before the status line
  std::chrono::milliseconds StallAfterHead{0};   // wait between the head and the body
  std::function<void()> AfterHead;               // run on the server's thread once the head is sent
  std::optional<std::size_t> CutBodyAfter;       // send only this many body bytes, then close
  std::chrono::milliseconds StallAfterCut{0};    // hold the connection open after the cut part instead
  // After the cut part, the rest of the body one byte at a time with this wait before each.
  std::chrono::milliseconds TrickleEvery{0};
  bool CloseWithoutAnswer = false;               // read the request, then close without a byte
  // Send Body with "Transfer-Encoding: chunked" (in pieces of ChunkBytes) instead of a length;
  // CutBodyAfter then counts body bytes, not framing.
  bool Chunked = false;
  std::size_t ChunkBytes = 16384;

  static ScriptedAnswer Text(int status, std::string body = {});
  // What a downloads server answers a GET of `body` whose entity tag is `entityTag`: a Range of
  // "bytes=N-" (honoured only while If-Range, when sent, names that tag) gives 206 with its
  // Content-Range, or 416 with "bytes */<length>" when N is at or past the end; anything else 200.
  static ScriptedAnswer Ranged(const RecordedRequest& request, const std::string& body, const std::string& entityTag);
  static ScriptedAnswer Json(int status, std::string body);
  ScriptedAnswer& With(std::string name, std::string value);
};

using Route = std::function<ScriptedAnswer(const RecordedRequest&)>;

struct HttpsServerOptions {
  // ALPN protocols offered, in the server's preference. A connection that negotiates "h2" is
  // recorded (Alpn() lists it) and closed: this server speaks HTTP/1.1 only.
  std::vector<std::string> Alpn = {"http/1.1"};
};

class TestHttpsServer {
 public:
  static constexpr std::chrono::milliseconds kForever = std::chrono::hours(1);

  explicit TestHttpsServer(ServedChain chain, HttpsServerOptions options = {});
  ~TestHttpsServer();
  TestHttpsServer(const TestHttpsServer&) = delete;
  TestHttpsServer& operator=(const TestHttpsServer&) = delete;

  void On(std::string method, std::string path, Route route);
  // Every request with no route of its own.
  void OnAny(Route route);

  int Port() const { return server_->Port(); }
  bool HasIpv6() const { return server_->HasIpv6(); }
  std::string Origin(const std::string& host = "localhost") const;  // "https://localhost:PORT"
  std::string Url(std::string_view target, const std::string& host = "localhost") const;

  std::vector<RecordedRequest> Requests() const;
  // Waits until at least `count` requests were recorded; false after the time-out.
  bool WaitForRequests(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
  // TCP connections accepted so far, and the ALPN protocol each negotiated ("" when none or
  // the handshake failed), in order of acceptance.
  int Connections() const;
  std::vector<std::string> Alpn() const;
  // Handshakes that failed (the client refused the certificate, or gave up).
  int FailedHandshakes() const;
  // Waits until at least `count` handshakes failed (the server counts after the client has gone).
  bool WaitForFailedHandshakes(int count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

 private:
  void Serve(const RecordedRequest& request, tools::HttpExchange& exchange);
  ScriptedAnswer Answer(const RecordedRequest& request);

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::map<std::pair<std::string, std::string>, Route> routes_;
  Route fallback_;
  std::vector<RecordedRequest> requests_;
  // Last, so that it stops (and joins its connections) before the routes and records go.
  std::unique_ptr<tools::HttpsServer> server_;
};

}  // namespace velkorand::tests
