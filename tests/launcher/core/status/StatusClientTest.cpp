// The status client against a real HTTPS server on loopback: what it sends, every row of its
// outcome table with the log line of each, the time limit, the shared read in flight, cancellation
// and disposal while a read runs.
#include "launcher/core/status/StatusClient.h"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

#include "client/core/networking/VelkorandRoot.h"
#include "launcher/core/account/AccountClient.h"
#include "launcher/core/base/Cancelled.h"
#include "launcher/core/net/AccountHttp.h"
#include "tests/support/LogLines.h"
#include "tests/support/RedirectFollowingHandler.h"
#include "tests/support/TestHttpsServer.h"
#include "tests/support/TestPki.h"

namespace velkorand::launcher::core::status {
namespace {

using namespace std::chrono_literals;
using tests::RecordedRequest;
using tests::ScriptedAnswer;
using tests::TestHttpsServer;

const base::OffsetDateTime kAt{std::chrono::system_clock::time_point(1'800'000'000s), 3600s};

// Readings parsed from this body are unequal to each other, since each parse builds its own
// samples. Tests that want a whole comparison use an unreachable reading, or two results of one
// read.
const std::string kUp =
    R"({"up":true,"news":"Siege tonight","min_client_version":null,"players":7,)"
    R"("history":{"interval_s":60,"end":0,"players":[5,7]}})";
const std::string kDown = R"({"up":false,"news":"Back soon","min_client_version":null,"players":null,"history":null})";

// Made at the first call and kept for the process, so the servers and the trusted root come from
// the same certificates. The initialisation of a local static is thread-safe.
const tests::TestPki& Pki() {
  static const tests::TestPki pki = tests::TestPki::Standard();
  return pki;
}

// Holds a route's answer until the test opens it; opened at the latest when it goes, and routes
// wait on their own copy of its future, so they never touch a gate that is gone.
class Gate {
 public:
  ~Gate() { Open(); }
  // A promise may be set only once, and a second set_value would throw. Tests open the gate
  // themselves and the destructor opens it again, so call_once makes the later calls do nothing.
  void Open() { std::call_once(once_, [this] { promise_.set_value(); }); }
  std::shared_future<void> Opened() const { return opened_; }

 private:
  std::once_flag once_;
  std::promise<void> promise_;
  // Taken from promise_ when the gate is built, so it has to stay declared below it. A shared
  // future can be copied and waited on by many routes.
  std::shared_future<void> opened_ = promise_.get_future().share();
};

// Each test runs in a process of its own; a read a test left running (a disposed client's, or one
// a waiter gave up on) ends with the test's server, and the process waits for it before it ends.
class ReadsEndBeforeExit : public ::testing::Environment {
 public:
  // The wait is static and so not tied to one client: it also covers reads whose client has been
  // destroyed. If some are still running after ten seconds the run fails.
  void TearDown() override { EXPECT_TRUE(StatusClient::WaitForReads(std::chrono::seconds(10))); }
};
// The variable exists so that the registration runs during static initialisation, before the tests
// start. GoogleTest takes ownership of the environment and deletes it.
const auto* const readsEnd = ::testing::AddGlobalTestEnvironment(new ReadsEndBeforeExit);

class StatusClientTest : public ::testing::Test {
 protected:
  // A handler like the launcher's, except that it trusts the root of the test certificates.
  // "STATUS" is the tag that its log lines begin with.
  std::unique_ptr<net::IHttpHandler> Handler() {
    net::TrustSettings settings;
    settings.Root = client::core::networking::VelkorandRoot::Read(Pki().RootCert.Pem());
    return net::AccountHttp::Handler(lines_.Sink(), "STATUS", settings);
  }

  // Makes a new client and destroys the one before, so a reference from an earlier call is no
  // longer valid. The origin is read at this moment: a test that swaps the server or sets a route
  // does so first.
  StatusClient& Client(std::chrono::milliseconds timeout = 10s) {
    client_ = std::make_unique<StatusClient>(Handler(), server_->Origin(), 38, lines_.Sink(), [] { return kAt; },
                                             timeout);
    return *client_;
  }

  // The route keeps its own copy of the answer and can give it to any number of requests.
  void Answer(ScriptedAnswer answer) {
    server_->On("GET", "/api/v1/status", [answer](const RecordedRequest&) { return answer; });
  }

  // Answers after the gate opens.
  void AnswerAfter(Gate& gate, ScriptedAnswer answer) {
    // The future is copied into the route, which then blocks the server's thread until the gate
    // opens. Tests can meanwhile see the request arrive and act while the read is surely in
    // flight.
    server_->On("GET", "/api/v1/status", [opened = gate.Opened(), answer](const RecordedRequest&) {
      opened.wait();
      return answer;
    });
  }

  // Keeps the outcome lines alone. Other lines with the same tag, such as the one that starts with
  // "[STATUS] certificate refused: ", don't begin with "GET" after it and are left out.
  std::vector<std::string> StatusLines() {
    std::vector<std::string> lines;
    for (const std::string& line : lines_.Lines()) {
      if (line.starts_with("[STATUS] GET")) lines.push_back(line);
    }
    return lines;
  }

  // First, so that it is destroyed last: the client below logs into it.
  tests::LogLines lines_;
  // Held by pointer so that a test can put a server with another certificate in its place.
  std::unique_ptr<TestHttpsServer> server_ = std::make_unique<TestHttpsServer>(Pki().Served());
  Gate gate_;  // declared after the server, so it opens before the server joins its threads
  // Last, so that the client goes before the gate and the server it reads from.
  std::unique_ptr<StatusClient> client_;
};

TEST_F(StatusClientTest, SendsOneGetWithTheBuildNumberAndNoAuthorization) {
  Answer(ScriptedAnswer::Json(200, kUp));
  const StatusReading reading = Client().ReadAsync({});
  EXPECT_EQ(reading.Kind, StatusKind::Up);
  EXPECT_EQ(reading.Players, 7);
  EXPECT_EQ(reading.At, kAt);
  const auto requests = server_->Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].Method, "GET");
  EXPECT_EQ(requests[0].Target, "/api/v1/status");
  EXPECT_EQ(requests[0].Version, "HTTP/1.1");
  EXPECT_EQ(requests[0].Header("X-Launcher-Build"), "38");
  EXPECT_EQ(requests[0].Header("Authorization"), std::nullopt);
  EXPECT_EQ(requests[0].Body, "");
  // Looks at the whole log, not just the outcome lines, so a plain success must leave exactly one
  // line.
  EXPECT_EQ(lines_.Lines(), std::vector<std::string>{"[STATUS] GET /api/v1/status: 200 up"});
}

// The slash at the end of the origin must not be doubled in the address. Nothing is sent here, so
// an empty sink and an empty clock will do.
TEST_F(StatusClientTest, TheAddressIsThePathUnderTheOrigin) {
  StatusClient client(Handler(), server_->Origin() + "/", 38, {}, {});
  EXPECT_EQ(client.Address(), server_->Origin() + "/api/v1/status");
}

// One server behaviour and what it leads to. `problem` goes into the reading and `outcome` into
// the log after the path. They differ on purpose: a lost connection gives no problem text, while
// the log still says what happened.
struct Row {
  const char* name;
  ScriptedAnswer answer;
  StatusKind kind;
  std::string problem;
  std::string outcome;
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

// JSON allows spaces after the document, so a padded body stays readable and its size alone
// decides. 65536 bytes are taken and 65537 are not. `size` must be at least the body's length, or
// the unsigned subtraction wraps round to a huge count.
std::string Padded(const std::string& body, std::size_t size) { return body + std::string(size - body.size(), ' '); }

// Takes the server, log and helpers from the fixture and the row from the parameter.
class StatusOutcome : public StatusClientTest, public ::testing::WithParamInterface<Row> {};

TEST_P(StatusOutcome, GivesItsReadingAndLogsItsOutcome) {
  const Row& row = GetParam();
  Answer(row.answer);
  // A redirect's target would answer, if it were ever followed.
  server_->On("GET", "/elsewhere", [](const RecordedRequest&) { return ScriptedAnswer::Json(200, kUp); });
  const StatusReading reading = Client().ReadAsync({});
  EXPECT_EQ(reading.Kind, row.kind);
  EXPECT_EQ(reading.Problem, row.problem);
  EXPECT_EQ(reading.At, kAt);
  // Unreachable readings have no history and can be compared whole, which shows that nothing of
  // the body slipped in, even when a 503 carries a valid up document. An up reading would never
  // equal one built here.
  if (row.kind == StatusKind::Unreachable) {
    EXPECT_EQ(reading, StatusReading::Unreachable(kAt, row.problem));
  }
  EXPECT_EQ(StatusLines(), std::vector<std::string>{"[STATUS] GET /api/v1/status: " + row.outcome});
  // One request per read: a failure isn't tried again and the redirect's target isn't asked.
  EXPECT_EQ(server_->Requests().size(), 1u);
}

// Used when a 200 came but its body can't be used, whether it was too large, cut short, not JSON
// or against the document's rules. The log keeps the 200, as the status was already known.
const char* kUnreadable = "The server's answer couldn't be read.";

INSTANTIATE_TEST_SUITE_P(
    Table, StatusOutcome,
    ::testing::Values(
        Row{"Up", ScriptedAnswer::Json(200, kUp), StatusKind::Up, "", "200 up"},
        Row{"Down", ScriptedAnswer::Json(200, kDown), StatusKind::Down, "", "200 down"},
        Row{"BodyOfTheWholeCap", ScriptedAnswer::Json(200, Padded(kUp, 65536)), StatusKind::Up, "", "200 up"},
        Row{"BodyOverTheCap", ScriptedAnswer::Json(200, Padded(kUp, 65537)), StatusKind::Unreachable, kUnreadable,
            "200, unreadable answer"},
        Row{"LargeBodyOverTheCap", ScriptedAnswer::Json(200, Padded(kUp, 1 << 20)), StatusKind::Unreachable,
            kUnreadable, "200, unreadable answer"},
        Row{"NotJson", ScriptedAnswer::Text(200, "<html>busy</html>"), StatusKind::Unreachable, kUnreadable,
            "200, unreadable answer"},
        Row{"EmptyBody", ScriptedAnswer::Text(200, ""), StatusKind::Unreachable, kUnreadable,
            "200, unreadable answer"},
        Row{"BreaksARule", ScriptedAnswer::Json(200, R"({"up":true})"), StatusKind::Unreachable, kUnreadable,
            "200, unreadable answer"},
        Row{"CutBody",
            [] {
              ScriptedAnswer answer = ScriptedAnswer::Json(200, kUp);
              // The head arrives whole and the body ends after ten bytes. The outcome is therefore
              // a 200 with an unreadable answer and not a missing one.
              answer.CutBodyAfter = 10;
              return answer;
            }(),
            StatusKind::Unreachable, kUnreadable, "200, unreadable answer"},
        Row{"ServiceUnavailable", ScriptedAnswer::Json(503, kUp), StatusKind::Unreachable,
            "The server answered 503.", "503"},
        Row{"RedirectNotFollowed", ScriptedAnswer::Text(301).With("Location", "/elsewhere"),
            StatusKind::Unreachable, "The server answered 301.", "301"},
        Row{"NoContent", ScriptedAnswer::Text(204), StatusKind::Unreachable, "The server answered 204.", "204"},
        Row{"ClosedWithoutAnswer",
            [] {
              ScriptedAnswer answer;
              // With no head there is no status to name, so the problem stays empty and the log
              // says that no answer came.
              answer.CloseWithoutAnswer = true;
              return answer;
            }(),
            StatusKind::Unreachable, "", "no answer (Network)"}),
    [](const auto& info) { return std::string(info.param.name); });

// A handler that follows redirects while it says it doesn't is caught by the address the answer
// came from, whatever the redirect's target answers; the plain handler shows a 3xx as a status.
TEST_F(StatusClientTest, AnAnswerFromAnotherAddressIsRefusedAsRedirected) {
  const std::string redirected = "The server sent the launcher elsewhere, which it doesn't follow.";
  const struct {
    const char* Name;
    int Status;
    std::string Location;
    ScriptedAnswer Target;
    std::string Problem;
    std::string Outcome;
  } cases[] = {
      {"ToAnUpAnswer", 301, "/elsewhere", ScriptedAnswer::Json(200, kUp), redirected, "200, redirected"},
      {"ToARefusal", 302, "/elsewhere", ScriptedAnswer::Json(503, kUp), redirected, "503, redirected"},
      {"ToAQuery", 307, server_->Url("/api/v1/status?from=launcher"), ScriptedAnswer::Json(200, kUp), redirected,
       "200, redirected"},
      {"ToItself", 308, server_->Url("/api/v1/status"), ScriptedAnswer::Json(200, kUp), "", "200 up"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Empties the log, so each case is compared with its own line alone.
    lines_.Take();
    // Atomic because the route runs on the server's threads. It is declared before the client,
    // which lives inside the loop body too.
    std::atomic<int> asked{0};
    server_->On("GET", "/api/v1/status", [&asked, &c](const RecordedRequest&) {
      // The first request gets the redirect and later ones the target's answer. The cases that
      // lead back to the same path need this, or the handler would be sent round in a circle.
      if (asked++ > 0) return c.Target;
      return ScriptedAnswer::Text(c.Status).With("Location", c.Location);
    });
    server_->On("GET", "/elsewhere", [&c](const RecordedRequest&) { return c.Target; });
    StatusClient client(std::make_unique<tests::RedirectFollowingHandler>(std::shared_ptr<net::IHttpHandler>(Handler())),
                        server_->Origin(), 38, lines_.Sink(), [] { return kAt; });
    // The address is judged before the status: a redirect that ends in a 503 is still reported as
    // redirected. An added query already makes another address, while a redirect back to the very
    // same one passes.
    const StatusReading reading = client.ReadAsync({});
    EXPECT_EQ(reading.Problem, c.Problem);
    // The case that leads to itself yields an up reading, which can't equal one built here, so
    // only the refusals are compared whole.
    if (!c.Problem.empty()) {
      EXPECT_EQ(reading, StatusReading::Unreachable(kAt, c.Problem));
    }
    EXPECT_EQ(StatusLines(), std::vector<std::string>{"[STATUS] GET /api/v1/status: " + c.Outcome});
  }
}

TEST_F(StatusClientTest, ACertificateUnderAnotherRootSendsNothingAndSaysSo) {
  const tests::TestCertificate root = tests::TestPki::Root("Someone Else's Root");
  const tests::TestCertificate intermediate = root.Issue(tests::CertProfile::Intermediate("Someone Else's CA"));
  // The leaf is issued for localhost, so the name fits and the unknown root alone causes the
  // refusal. The swap has to come before Client(), which reads the origin from the server.
  server_ = std::make_unique<TestHttpsServer>(
      tests::ServedChain{intermediate.Issue(tests::CertProfile::Leaf("localhost")), {intermediate}});
  Answer(ScriptedAnswer::Json(200, kUp));

  const StatusReading reading = Client().ReadAsync({});
  EXPECT_EQ(reading, StatusReading::Unreachable(kAt,
                                                "The server's certificate isn't one the launcher trusts, so nothing "
                                                "was sent. Check the launcher is up to date."));
  // The handshake fails before the request is written, so the server has none to record. That
  // bears out the text's claim that nothing was sent.
  EXPECT_TRUE(server_->Requests().empty());
  EXPECT_EQ(StatusLines(), std::vector<std::string>{"[STATUS] GET /api/v1/status: no answer (certificate refused)"});
  const auto lines = lines_.Lines();
  // A separate line tells of the refusal itself, beside the outcome line checked above.
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                          [](const std::string& line) { return line.starts_with("[STATUS] certificate refused: "); }));
}

// The server never sends a head, so the read can end only through its limit of 300 ms. No status
// is known at that point, hence no problem text.
TEST_F(StatusClientTest, TheTimeLimitCoversWaitingForTheHead) {
  ScriptedAnswer answer = ScriptedAnswer::Json(200, kUp);
  answer.StallBeforeHead = TestHttpsServer::kForever;
  Answer(answer);
  EXPECT_EQ(Client(300ms).ReadAsync({}), StatusReading::Unreachable(kAt, ""));
  EXPECT_EQ(StatusLines(), std::vector<std::string>{"[STATUS] GET /api/v1/status: no answer (TimedOut)"});
}

// Head and ten bytes arrive in time, then the server stalls for good. A limit that stopped at the
// head would leave this read hanging. As the 200 is already known, the result is an unreadable
// answer and not a timeout.
TEST_F(StatusClientTest, TheTimeLimitCoversTheWholeBody) {
  ScriptedAnswer answer = ScriptedAnswer::Json(200, kUp);
  answer.CutBodyAfter = 10;
  answer.StallAfterCut = TestHttpsServer::kForever;
  Answer(answer);
  EXPECT_EQ(Client(300ms).ReadAsync({}), StatusReading::Unreachable(kAt, kUnreadable));
  EXPECT_EQ(StatusLines(), std::vector<std::string>{"[STATUS] GET /api/v1/status: 200, unreadable answer"});
}

// The comparison is with the last outcome and not with all earlier ones. Five reads give 200, 200,
// 503, 503 and 200, which makes three lines, and the return to 200 is logged again.
TEST_F(StatusClientTest, AnOutcomeIsLoggedOnceUntilAnotherComes) {
  // Atomic because the test changes it while the route reads it on a server thread.
  std::atomic<int> status{200};
  server_->On("GET", "/api/v1/status", [&](const RecordedRequest&) { return ScriptedAnswer::Json(status, kUp); });
  StatusClient& client = Client();
  client.ReadAsync({});
  client.ReadAsync({});
  status = 503;
  client.ReadAsync({});
  client.ReadAsync({});
  status = 200;
  client.ReadAsync({});
  EXPECT_EQ(server_->Requests().size(), 5u);
  EXPECT_EQ(StatusLines(), (std::vector<std::string>{"[STATUS] GET /api/v1/status: 200 up",
                                                     "[STATUS] GET /api/v1/status: 503",
                                                     "[STATUS] GET /api/v1/status: 200 up"}));
}

TEST_F(StatusClientTest, ConcurrentReadsShareOneRequest) {
  AnswerAfter(gate_, ScriptedAnswer::Json(200, kUp));
  StatusClient& client = Client();
  // Begin is called once here and the vector is filled with copies of its flight. The threads
  // below then replace the copies with what their own calls return.
  std::vector<StatusClient::Flight> flights(5, client.Begin({}));
  // Once the request has arrived and the gate is still shut, the read is surely in flight when the
  // callers start.
  ASSERT_TRUE(server_->WaitForRequests(1));
  std::vector<std::thread> callers;
  for (int i = 0; i < 5; ++i) {
    // `i` is captured by value, as the loop goes on changing it. Each thread writes to a slot of
    // its own, so the vector needs no lock.
    callers.emplace_back([&, i] { flights[static_cast<std::size_t>(i)] = client.Begin({}); });
  }
  for (auto& caller : callers) caller.join();
  for (const auto& flight : flights) EXPECT_EQ(flight, flights[0]);
  EXPECT_FALSE(flights[0].Done());

  gate_.Open();
  const StatusReading first = flights[0].Wait();
  for (const auto& flight : flights) EXPECT_EQ(flight.Wait(), first);  // the same history list, too
  EXPECT_EQ(server_->Requests().size(), 1u);
  EXPECT_EQ(StatusLines().size(), 1u);

  // Once it has ended, the next read asks again.
  EXPECT_NE(client.Begin({}), flights[0]);
  client.ReadAsync({});
  EXPECT_EQ(server_->Requests().size(), 2u);
}

// One flight can be waited on from several threads at once. std::launch::async forces real
// threads; a deferred call would not run until get(), when the gate is already open.
TEST_F(StatusClientTest, CallersWaitingOnTheReadInFlightGetItsReading) {
  AnswerAfter(gate_, ScriptedAnswer::Json(200, kDown));
  StatusClient& client = Client();
  const StatusClient::Flight flight = client.Begin({});
  ASSERT_TRUE(server_->WaitForRequests(1));
  // Declared after the flight the tasks refer to. Futures from std::async wait for their task when
  // destroyed, so the flight outlives them.
  std::vector<std::future<StatusReading>> waiting;
  for (int i = 0; i < 5; ++i) waiting.push_back(std::async(std::launch::async, [&] { return flight.Wait(); }));
  gate_.Open();
  for (auto& reading : waiting) EXPECT_EQ(reading.get().Kind, StatusKind::Down);
  EXPECT_EQ(server_->Requests().size(), 1u);
}

// The token given to the Begin that starts the read governs the request itself. Whoever joined
// with an empty token gets the cancellation too. A token given to a waiter or a joiner ends that
// one wait and nothing more, as the next two tests show.
TEST_F(StatusClientTest, StoppingTheStarterCancelsTheSharedReadForEveryone) {
  AnswerAfter(gate_, ScriptedAnswer::Json(200, kUp));
  StatusClient& client = Client();
  std::stop_source starter;
  const StatusClient::Flight started = client.Begin(starter.get_token());
  ASSERT_TRUE(server_->WaitForRequests(1));
  const StatusClient::Flight joined = client.Begin({});
  ASSERT_EQ(joined, started);
  starter.request_stop();
  EXPECT_THROW(joined.Wait(), base::Cancelled);
  EXPECT_THROW(started.Wait(), base::Cancelled);
  // A cancelled read is no outcome of the server, so it isn't logged.
  EXPECT_TRUE(StatusLines().empty());

  // A cancelled read leaves nothing behind: the next one asks afresh.
  gate_.Open();
  EXPECT_EQ(client.ReadAsync({}).Kind, StatusKind::Up);
  EXPECT_EQ(server_->Requests().size(), 2u);
}

TEST_F(StatusClientTest, AWaiterThatStopsLeavesTheReadToTheOthers) {
  AnswerAfter(gate_, ScriptedAnswer::Json(200, kUp));
  StatusClient& client = Client();
  const StatusClient::Flight flight = client.Begin({});
  std::stop_source waiter;
  // Stopped before the call, so ReadAsync joins the running read and leaves at once by throwing.
  // The request count at the end shows that it neither started a second read nor ended the first.
  waiter.request_stop();
  EXPECT_THROW(client.ReadAsync(waiter.get_token()), base::Cancelled);
  EXPECT_FALSE(flight.Done());
  gate_.Open();
  EXPECT_EQ(flight.Wait().Kind, StatusKind::Up);
  EXPECT_EQ(server_->Requests().size(), 1u);
}

TEST_F(StatusClientTest, AJoinedWaiterStoppedWhileWaitingChangesNothingForTheOthers) {
  AnswerAfter(gate_, ScriptedAnswer::Json(200, kUp));
  StatusClient& client = Client();
  const StatusClient::Flight started = client.Begin({});
  ASSERT_TRUE(server_->WaitForRequests(1));
  // Each joins on this thread, so all of them join the one read in flight.
  std::vector<std::future<StatusReading>> others;
  for (int i = 0; i < 3; ++i) {
    others.push_back(std::async(std::launch::async, [flight = client.Begin({})] { return flight.Wait({}); }));
  }
  std::stop_source waiter;
  // The read is already running, so this token doesn't become the read's own, although it goes
  // through Begin like a starter's.
  const StatusClient::Flight joined = client.Begin(waiter.get_token());
  ASSERT_EQ(joined, started);
  std::future<StatusReading> stopped =
      std::async(std::launch::async, [&] { return joined.Wait(waiter.get_token()); });
  // The stopped waiter leaves, whether its stop comes before or after it began to wait.
  waiter.request_stop();
  EXPECT_THROW(stopped.get(), base::Cancelled);
  EXPECT_FALSE(started.Done());
  gate_.Open();
  EXPECT_EQ(started.Wait().Kind, StatusKind::Up);
  for (auto& other : others) EXPECT_EQ(other.get().Kind, StatusKind::Up);
  EXPECT_EQ(server_->Requests().size(), 1u);
}

// The server never answers, so the flight can end only because the client goes. It is used after
// client_ is gone, which means it must hold what it needs by itself. Unlike a stop by the starter,
// this gives waiters an unreachable reading instead of an exception, and it is logged.
TEST_F(StatusClientTest, DestroyingTheClientAbortsTheReadAndFreesNothingItStillUses) {
  ScriptedAnswer answer = ScriptedAnswer::Json(200, kUp);
  answer.StallBeforeHead = TestHttpsServer::kForever;
  Answer(answer);
  const StatusClient::Flight flight = Client().Begin({});
  // Without this the client could be destroyed before anything was sent, and no running request
  // would be aborted.
  ASSERT_TRUE(server_->WaitForRequests(1));
  client_.reset();
  EXPECT_EQ(flight.Wait(), StatusReading::Unreachable(kAt, ""));
  EXPECT_EQ(StatusLines(), std::vector<std::string>{"[STATUS] GET /api/v1/status: no answer (Cancelled)"});
}

// Reading after Dispose is a caller's mistake and so throws std::logic_error, where a failed
// request would give a reading. It is refused before anything reaches the server.
TEST_F(StatusClientTest, ADisposedClientReadsNoMore) {
  Answer(ScriptedAnswer::Json(200, kUp));
  StatusClient& client = Client();
  client.Dispose();
  EXPECT_THROW(client.ReadAsync({}), std::logic_error);
  EXPECT_TRUE(server_->Requests().empty());
}

TEST_F(StatusClientTest, RefusesABadOrigin) {
  // A try block because the text matters as well as the type: it names the origin and the reason.
  // FAIL catches a constructor that accepts it.
  try {
    StatusClient client(Handler(), "http://status.example", 38, {}, {});
    FAIL() << "accepted";
  } catch (const net::OriginRefused& refused) {
    EXPECT_STREQ(refused.what(), "the platform origin http://status.example isn't https");
  }
  // A path after the host is refused, while the single slash tried earlier is accepted.
  EXPECT_THROW(StatusClient(Handler(), "https://status.example/api", 38, {}, {}), net::OriginRefused);
}

// Only a handler that follows redirects can show the refusal; every real one refuses to follow.
class FollowingHandler final : public net::IHttpHandler {
 public:
  // Not reached in the test: the constructor turns the handler down on FollowsRedirects alone.
  net::HttpResult Send(const net::HttpRequest&, net::IHttpSink&, std::stop_token) override { return {}; }
  bool FollowsRedirects() const override { return true; }
};

// The check happens when the client is built, before any read, and the error names the argument at
// fault. A handler that lies about following gets past this point and is caught by the answer's
// address instead.
TEST_F(StatusClientTest, RefusesAHandlerThatFollowsRedirects) {
  try {
    StatusClient client(std::make_unique<FollowingHandler>(), server_->Origin(), 38, {}, {});
    FAIL() << "accepted";
  } catch (const account::ArgumentError& refused) {
    EXPECT_EQ(refused.ParamName(), "handler");
    EXPECT_STREQ(refused.what(), "the status client's handler follows redirects");
  }
}

}  // namespace
}  // namespace velkorand::launcher::core::status
