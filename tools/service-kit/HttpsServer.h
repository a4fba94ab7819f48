#pragma once
// An HTTPS server on the loopback interface for the local service stand-ins and the tests' scripted
// server: TLS with exactly the chain it is given, HTTP/1.1 with keep-alive, request bodies framed by
// Content-Length or chunked, one thread per connection.
//
// It listens on 127.0.0.1 (and on ::1 with the same port when it can). Each request goes to the
// handler on its connection's thread; the handler answers through the HttpExchange, either whole
// (Answer) or piece by piece (Head, Write, Hold) when it scripts a fault. Handlers run on several
// threads at once and must guard what they share. The destructor stops accepting, wakes every
// Hold, shuts every connection down and joins the threads; a handler that blocks on something of
// its own must be released by its owner first. Constructing one ignores SIGPIPE in the process, so
// writes to an abandoned connection just fail.
//
//   HttpsServer server(ServerTls::FromPemFiles(chain, key), [](const ServerRequest& request,
//                                                              HttpExchange& exchange) {
//     exchange.Answer(ServerAnswer::Json(200, R"({"up":true})"));
//   });
//   ... server.Origin() ...  // "https://localhost:PORT"
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;
typedef struct x509_st X509;
typedef struct evp_pkey_st EVP_PKEY;

namespace velkorand::tools {

// What the server presents: its leaf and key, then the other certificates it sends, in order.
struct ServerTls {
  std::shared_ptr<X509> Leaf;
  std::shared_ptr<EVP_PKEY> Key;
  std::vector<std::shared_ptr<X509>> Extra;

  // `chainPem`: the leaf first, then the certificates sent with it; `keyPem`: the leaf's key.
  // Throws std::runtime_error when either can't be read.
  static ServerTls FromPemFiles(const std::filesystem::path& chainPem, const std::filesystem::path& keyPem);
  // The build's development "localhost" certificate, chained to the root a development launcher
  // trusts, unless other files are given.
  static ServerTls Development(const std::optional<std::string>& chainPem = {},
                               const std::optional<std::string>& keyPem = {});
};

struct ServerRequest {
  std::string Method;
  std::string Target;                                        // as sent: path and query
  std::string Path;                                          // without the query
  std::string Version;                                       // "HTTP/1.1"
  std::vector<std::pair<std::string, std::string>> Headers;  // in order, names as sent
  std::string Body;                                          // de-chunked when it came chunked
  std::string Alpn;                                          // the protocol the connection negotiated ("" without ALPN)
  std::string Sni;                                           // the server name the client asked for ("" without SNI)
  int Connection = 0;  // 1, 2, ... in order of acceptance: equal numbers mean a reused connection

  // The first header of that name (ASCII case ignored).
  std::optional<std::string> Header(std::string_view name) const;
};

struct ServerAnswer {
  int Status = 200;
  std::string Reason;  // empty: the standard phrase
  std::vector<std::pair<std::string, std::string>> Headers;
  std::string Body;         // a Content-Length for it is added unless Headers frame the body already
  bool CloseAfter = false;  // "Connection: close", and the connection ends after this answer

  static ServerAnswer Text(int status, std::string body = {});
  static ServerAnswer Json(int status, std::string body);
  ServerAnswer& With(std::string name, std::string value);
};

struct HttpsServerOptions {
  int Port = 0;  // 0: a free port
  // ALPN protocols offered, in the server's preference. A connection that negotiates anything
  // but "http/1.1" is counted (Alpn() lists it) and closed: this server speaks HTTP/1.1 only.
  std::vector<std::string> Alpn = {"http/1.1"};
  std::size_t MaxHeadBytes = 65536;
  std::size_t MaxBodyBytes = 16 * 1024 * 1024;  // a longer request body is answered 413
};

// One request's way back to its client. Used on the connection's thread, inside the handler.
class HttpExchange {
 public:
  const ServerRequest& Request() const { return request_; }

  // Writes the whole answer: the head, then the body unless the request was HEAD or the status
  // has none. False when the client is gone.
  bool Answer(const ServerAnswer& answer);

  // The answer's head as it would go on the wire: status line, headers, a Content-Length for its
  // body unless it has one or a Transfer-Encoding, "Connection: close" when the connection ends
  // after it (asked by the answer or by the request).
  std::string Head(const ServerAnswer& answer) const;
  // Whether an answer with this status to this request carries a body.
  bool HasBody(int status) const;
  // Whether the connection ends after this answer (asked by the answer or by the request).
  bool EndsConnection(const ServerAnswer& answer) const;
  // Raw bytes on the connection. False when the client is gone.
  bool Write(std::string_view bytes);
  // Body bytes in chunked framing, in pieces of at most `pieceBytes`; the closing empty chunk
  // only when `last` (a body cut on purpose has none). False when the client is gone.
  bool WriteChunked(std::string_view body, std::size_t pieceBytes, bool last);
  // Waits; false when the server is stopping (the wait ends at once then).
  bool Hold(std::chrono::milliseconds duration);
  // Whether the client has shut its side of the connection (a transfer it gave up), so that a
  // handler holding its answer back can stop waiting. Does not wait.
  bool ClientGone() const;
  // The connection ends after this request: cleanly (a TLS close) or abruptly (as after a cut body).
  void Close(bool clean);

 private:
  friend class HttpsServer;
  HttpExchange(class HttpsServer& server, SSL* ssl, ServerRequest& request)
      : server_(server), ssl_(ssl), request_(request) {}

  class HttpsServer& server_;
  SSL* ssl_;
  ServerRequest& request_;
  bool close_ = false;
  bool clean_ = false;
};

class HttpsServer {
 public:
  using Handler = std::function<void(const ServerRequest& request, HttpExchange& exchange)>;

  // Throws std::runtime_error when the chain is unusable or the port can't be had.
  HttpsServer(ServerTls tls, Handler handler, HttpsServerOptions options = {});
  ~HttpsServer();
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  int Port() const { return port_; }
  bool HasIpv6() const { return listeners_.size() > 1; }
  std::string Origin(const std::string& host = "localhost") const;  // "https://localhost:PORT"

  // TCP connections accepted so far, and the ALPN protocol each negotiated ("" when none or the
  // handshake failed), in order of acceptance.
  int Connections() const;
  std::vector<std::string> Alpn() const;
  // Handshakes that failed (the client refused the certificate, or gave up).
  int FailedHandshakes() const;
  // Waits until at least `count` handshakes failed: the client may learn of its refusal before
  // this server's thread has counted it. False when the time ran out.
  bool WaitForFailedHandshakes(int count, std::chrono::milliseconds timeout) const;

  // The standard reason phrase of a status ("Status" for one it does not know).
  static std::string Phrase(int status);

 private:
  friend class HttpExchange;
  void AcceptLoop();
  void Serve(int fd, int number);
  void ServeConnection(int fd, int number);
  void ReapFinished();
  bool Hold(std::chrono::milliseconds duration);

  HttpsServerOptions options_;
  Handler handler_;
  SSL_CTX* ctx_ = nullptr;
  std::vector<int> listeners_;
  int wakeRead_ = -1;
  int wakeWrite_ = -1;
  int port_ = 0;

  mutable std::mutex mutex_;
  std::condition_variable stopped_;
  mutable std::condition_variable handshakeFailed_;
  bool stopping_ = false;
  std::vector<std::string> alpn_;
  std::vector<int> openFds_;
  int failedHandshakes_ = 0;
  std::vector<std::pair<int, std::thread>> threads_;  // by connection number
  std::vector<int> finished_;                         // connections whose thread has ended
  std::thread acceptor_;
};

}  // namespace velkorand::tools
