// The loopback HTTPS server read over raw TLS connections: request framing, keep-alive and the
// answers to requests it can't use.
#include "tools/service-kit/HttpsServer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>

#include "tests/support/RequestHold.h"
#include "tests/support/TestHttpsServer.h"
#include "tests/support/TestPki.h"

namespace velkorand::tools {
namespace {

using tests::ScriptedAnswer;
using tests::TestHttpsServer;

// One TLS connection to the server, bytes in and out as they are. The server's chain is not
// checked here: the framing is what these tests look at.
class RawConnection {
 public:
  explicit RawConnection(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      throw std::runtime_error("connect failed");
    }
    ctx_.reset(SSL_CTX_new(TLS_client_method()));
    ssl_.reset(SSL_new(ctx_.get()));
    SSL_set_fd(ssl_.get(), fd_);
    if (SSL_connect(ssl_.get()) != 1) throw std::runtime_error("handshake failed");
  }
  ~RawConnection() { Close(false); }

  // Goes away as a client that gives up: with a TLS close first, or by closing the socket only.
  void Close(bool tlsClose) {
    if (fd_ < 0) return;
    if (tlsClose) SSL_shutdown(ssl_.get());
    ssl_.reset();
    close(fd_);
    fd_ = -1;
  }

  void Send(std::string_view bytes) { SSL_write(ssl_.get(), bytes.data(), static_cast<int>(bytes.size())); }

  // Everything the server sends until it closes the connection.
  std::string ReadToEnd() {
    std::string all;
    char buffer[4096];
    int got;
    while ((got = SSL_read(ssl_.get(), buffer, sizeof buffer)) > 0) all.append(buffer, static_cast<std::size_t>(got));
    return all;
  }

 private:
  int fd_ = -1;
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> ctx_{nullptr, SSL_CTX_free};
  std::unique_ptr<SSL, decltype(&SSL_free)> ssl_{nullptr, SSL_free};
};

class HttpsServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.On("POST", "/echo",
               [](const tests::RecordedRequest& request) { return ScriptedAnswer::Text(200, "got " + request.Body); });
  }

  tests::TestPki pki_ = tests::TestPki::Standard();
  TestHttpsServer server_{pki_.Served()};
};

TEST_F(HttpsServerTest, ReadsChunkedBodiesAndKeepsTheConnectionForTheNextRequest) {
  RawConnection connection(server_.Port());
  connection.Send(
      "POST /echo HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: chunked\r\n\r\n"
      "5\r\nhello\r\n7;note=x\r\n, world\r\n0\r\nTrailer: t\r\n\r\n"
      "POST /echo?again HTTP/1.1\r\nHost: localhost\r\nContent-Length: 3\r\nConnection: close\r\n\r\nabc");
  const std::string answers = connection.ReadToEnd();
  EXPECT_NE(answers.find("Content-Length: 16\r\n\r\ngot hello, world"), std::string::npos) << answers;
  EXPECT_NE(answers.find("Connection: close\r\n\r\ngot abc"), std::string::npos) << answers;
  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].Body, "hello, world");
  EXPECT_EQ(requests[1].Path, "/echo");
  EXPECT_EQ(requests[1].Target, "/echo?again");
  EXPECT_EQ(requests[0].Connection, requests[1].Connection);
}

TEST_F(HttpsServerTest, AnswersRequestsItCannotUseAndClosesTheirConnection) {
  const struct {
    const char* name;
    std::string request;
    const char* status;
  } cases[] = {
      {"bad length", "POST /echo HTTP/1.1\r\nContent-Length: 12x\r\n\r\n", "HTTP/1.1 400 "},
      {"bad chunk size", "POST /echo HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", "HTTP/1.1 400 "},
      {"other coding", "POST /echo HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n", "HTTP/1.1 501 "},
      {"body too long", "POST /echo HTTP/1.1\r\nContent-Length: 99999999999\r\n\r\n", "HTTP/1.1 413 "},
      {"head too long", "GET /" + std::string(70000, 'a') + " HTTP/1.1\r\n\r\n", "HTTP/1.1 431 "},
      {"no request line", "nonsense\r\n\r\n", "HTTP/1.1 400 "},
  };
  for (const auto& c : cases) {
    RawConnection connection(server_.Port());
    connection.Send(c.request);
    const std::string answer = connection.ReadToEnd();
    EXPECT_EQ(answer.rfind(c.status, 0), 0u) << c.name << ": " << answer.substr(0, 80);
    EXPECT_NE(answer.find("Connection: close"), std::string::npos) << c.name;
  }
  EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(HttpsServerTest, AFailingHandlerEndsItsConnectionOnly) {
  server_.On("GET", "/throws",
             [](const tests::RecordedRequest&) -> ScriptedAnswer { throw std::runtime_error("route failed"); });
  {
    RawConnection connection(server_.Port());
    connection.Send("GET /throws HTTP/1.1\r\n\r\n");
    EXPECT_EQ(connection.ReadToEnd(), "");
  }
  RawConnection next(server_.Port());
  next.Send("POST /echo HTTP/1.1\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
  EXPECT_NE(next.ReadToEnd().find("got ok"), std::string::npos);
}

// A handler holding its answer back learns when its client gives up (however it leaves), and not
// before; one let go answers as usual.
TEST(HttpsServerHoldTest, AHeldAnswerEndsWhenItsClientGivesUpOrGoesOnWhenLetGo) {
  tests::RequestHold holds;
  HttpsServer server(ServerTls::Development(), [&holds](const ServerRequest& request, HttpExchange& exchange) {
    if (holds.Pass(request, exchange)) exchange.Answer(ServerAnswer::Text(200, "answered"));
  });
  struct Case {
    const char* Name;
    bool LetGo;
    bool TlsClose;  // how the client leaves when it is not let go
  };
  for (const Case c : {Case{"the client closes TLS, then the socket", false, true},
                       Case{"the client closes its socket only", false, false}, Case{"let go", true, false}}) {
    SCOPED_TRACE(c.Name);
    holds.Hold(c.Name, [](const ServerRequest& request) { return request.Path == "/held"; });
    RawConnection connection(server.Port());
    connection.Send("GET /held HTTP/1.1\r\nConnection: close\r\n\r\n");
    ASSERT_TRUE(holds.WaitUntilHolding(c.Name, 1, std::chrono::seconds(30)));
    // While the client waits, the hold goes on looking: the client is still there.
    EXPECT_EQ(holds.GivenUp(c.Name), 0);
    if (c.LetGo) {
      holds.Release(c.Name);
      EXPECT_NE(connection.ReadToEnd().find("answered"), std::string::npos);
      EXPECT_EQ(holds.GivenUp(c.Name), 0);
    } else {
      connection.Close(c.TlsClose);
      EXPECT_TRUE(holds.WaitUntilGivenUp(c.Name, 1, std::chrono::seconds(30)));
      holds.Release(c.Name);
    }
    EXPECT_EQ(holds.Held(c.Name), 1);
  }
}

}  // namespace
}  // namespace velkorand::tools
